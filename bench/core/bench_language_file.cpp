// The language table at the desk's start: a language file of N texts is loaded and the
// texts of a few windows are looked up (500 lookups, as the login window, the main window
// and their menus ask). The time per text should not grow with N: the summary prints the
// time per text of the large file over that of the small one.
//
//   LanguageFile/1000, LanguageFile/10000, LanguageFile/50000 (a file of about 3 MB)
#include "foundation/SYSResources.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <map>

namespace {

std::map<int, double> g_perText;

void LanguageFile(benchmark::State &state)
{
    const int texts = int(state.range(0));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Big.lng"));
    {
        TSYSResources table;
        table.FileName = file;
        for (int i = 0; i < texts; ++i)
            table.SetText(QStringLiteral("Form%1").arg(i % 200), QStringLiteral("Caption%1").arg(i), true,
                          QStringLiteral("Text number %1").arg(i));
        table.SaveToFile();
    }
    for (auto _ : state) {
        TSYSResources table;
        table.FileName = file;
        table.LoadFromFile();
        int found = 0;
        for (int i = 0; i < 500; ++i)
            found += table.GetText(QStringLiteral("Form%1").arg(i % 200), QStringLiteral("caption%1").arg(i * 7 % texts), {}).isEmpty() ? 0 : 1;
        benchmark::DoNotOptimize(found);
    }
    state.counters["texts"] = texts;
    state.SetItemsProcessed(state.iterations() * texts);
}
BENCHMARK(LanguageFile)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            g_perText[int(r.counters.at("texts"))] = r.GetAdjustedRealTime() / r.counters.at("texts");
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_perText.count(1000) && g_perText.count(50000))
        std::printf("time per text, 50,000 texts / 1,000 texts: %.2f (1.00 is linear)\n", g_perText[50000] / g_perText[1000]);
    benchmark::Shutdown();
    return 0;
}
