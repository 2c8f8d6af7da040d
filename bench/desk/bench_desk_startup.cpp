// Start-up of the desk: from the start of the vantrel process to the desk painted with
// quotes (logged in through the login dialog's own code, the account loaded, the main
// window shown, the start-up sequence run, the first tick in the quote list on screen),
// against vantrel-cli login (process start, login, the nine-step load, the JSON printed,
// exit) in the same run, against the same vantrel-server.
//
// Each repetition starts both programs once; the figures are the medians. The desk runs
// offscreen in its screenshot mode, with --timing it prints "ready" at that moment.
#include "support/DemoServerProcess.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

testsupport::DemoServerProcess *server = nullptr;
QString installDir, passwordFile;
std::vector<double> cliMs, deskMs;

QString seed(const char *key) { return testsupport::DemoServerProcess::SeedValue("Account.practice", key); }

// The desk's folder: the program beside its files, as installed.
bool makeInstall()
{
    installDir = testsupport::tempDir();
    const QString bin = QStringLiteral(VANTREL_BIN_DIR);
    for (const char *f : {"vantrel", "English.lng", "Simplified.lng", "Traditional.lng", "Chart.ind", "chartind.dat",
                          "login.png", "qrv.ico"}) {
        const QString from = bin + QLatin1Char('/') + QLatin1String(f), to = installDir + QLatin1Char('/') + QLatin1String(f);
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 && !QFile::copy(from, to))
            return false;
    }
    passwordFile = installDir + QStringLiteral("/pw");
    QFile pw(passwordFile);
    if (!pw.open(QIODevice::WriteOnly))
        return false;
    pw.write(seed("Password").toUtf8());
    pw.close();
    return QFile::copy(server->DistributionFile(), installDir + QStringLiteral("/Distribution.dst"));
}

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VANTREL_NO_KEYRING"), QStringLiteral("1"));
    return env;
}

// Milliseconds from the start of vantrel-cli login to its end; negative on failure.
double runCli()
{
    QProcess p;
    p.setProcessEnvironment(environment());
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"),
            {QStringLiteral("--dst"), installDir + QStringLiteral("/Distribution.dst"), QStringLiteral("--user"), seed("CustId"),
             QStringLiteral("--password-file"), passwordFile, QStringLiteral("login")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

// Milliseconds from the start of the desk to its "ready"; negative on failure.
double runDesk()
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(installDir);
    QElapsedTimer clock;
    clock.start();
    p.start(installDir + QStringLiteral("/vantrel"),
            {QStringLiteral("-QRVUM"), QStringLiteral("--user"), seed("CustId"), QStringLiteral("--password-file"), passwordFile,
             QStringLiteral("--screenshot"), installDir + QStringLiteral("/desk.png"), QStringLiteral("--timing")});
    double ready = -1;
    QByteArray out;
    while (ready < 0 && p.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        p.waitForReadyRead(5);
        out += p.readAllStandardOutput();
        if (out.contains("ready\n"))
            ready = double(clock.nsecsElapsed()) / 1e6;
    }
    p.waitForFinished(30000);
    return p.exitCode() == 0 ? ready : -1;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_StartUp(benchmark::State &state)
{
    if (!server) {
        state.SkipWithError("no demo server");
        return;
    }
    for (auto _ : state) {
        const double cli = runCli();
        const double desk = runDesk();
        if (cli < 0 || desk < 0) {
            state.SkipWithError("a program failed");
            return;
        }
        cliMs.push_back(cli);
        deskMs.push_back(desk);
        state.SetIterationTime(desk / 1000.0);
    }
    state.counters["cli_ms"] = median(cliMs);
    state.counters["desk_ms"] = median(deskMs);
    state.counters["ratio"] = median(deskMs) / median(cliMs);
}
BENCHMARK(BM_StartUp)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    testsupport::DemoServerProcess demo;
    if (demo.Start())
        server = &demo;
    if (server && !makeInstall()) {
        std::fprintf(stderr, "bench_desk_startup: cannot lay out the desk's folder\n");
        server = nullptr;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!deskMs.empty())
        std::printf("\nstart-up, medians of %zu: desk painted with quotes %.0f ms, vantrel-cli login %.0f ms: %.2fx (goal <= 2x)\n",
                    deskMs.size(), median(deskMs), median(cliMs), median(deskMs) / median(cliMs));
    return 0;
}
