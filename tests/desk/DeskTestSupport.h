#pragma once
// Shared pieces of the desk tests: a folder laid out like an installation of the desk,
// controllers made on it, the desk logged in as a person would do it (orders placed
// without a window: testsupport::OpenPosition).
#include "app/AppDM.h"
#include "desk/Explorer.h"
#include "desk/LoginX.h"
#include "support/DemoServerProcess.h"
#include "support/DeskFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace desktest {

using testsupport::DemoServerProcess;
using testsupport::OpenPosition;
using testsupport::WaitFor;

// The account's seed values ("practice" or "live").
inline QString Seed(const char *account, const char *key)
{
    return DemoServerProcess::SeedValue(QStringLiteral("Account.") + QLatin1String(account), QLatin1String(key));
}

// A folder like the desk's installation: the language files, the indicator library and
// template, the desk's pictures and sound; the server's distribution file and a
// CntConfig.ini for debug mode when a server is given; the program itself on request.
inline QString MakeInstallDir(const DemoServerProcess *server, bool withProgram = false)
{
    const QString dir = testsupport::tempDir();
    const QString bin = QStringLiteral(VANTREL_BIN_DIR);
    QStringList files{"English.lng", "Simplified.lng", "Traditional.lng", "Chart.ind", "chartind.dat", "login.png",
                      "fengxian.wav", "alert.wav", "qrv.ico"};
    if (withProgram)
        files << "vantrel";
    for (const QString &f : files) {
        // A hard link keeps the program's own folder where the files are (a copy if it cannot).
        const QString from = bin + QLatin1Char('/') + f, to = dir + QLatin1Char('/') + f;
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            QFile::copy(from, to);
    }
    if (server) {
        QFile::copy(server->DistributionFile(), dir + QStringLiteral("/Distribution.dst"));
        QFile ini(dir + QStringLiteral("/CntConfig.ini"));
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write(QStringLiteral("[SvrConfig]\r\nQRV_Host=127.0.0.1\r\nTrade_Port=%1\r\nTick_Port=%2\r\n"
                                     "TickCenter_Host=127.0.0.1\r\nTickCenter_Port=%3\r\n"
                                     "[Client]\r\nNewsHost=http://127.0.0.1:%4\r\n")
                          .arg(server->TradePort())
                          .arg(server->QuotePort())
                          .arg(server->HistoryPort())
                          .arg(server->NewsPort())
                          .toLatin1());
        }
    }
    return dir;
}

inline std::unique_ptr<TAppDM> MakeController(const QString &dir, bool debug = false)
{
    TAppDM::TOptions o;
    o.baseDir = dir;
    o.debugMode = debug;
    auto dm = std::make_unique<TAppDM>(o);
    dm->Trading.ResponseTimeout = 5000;
    return dm;
}

// Logs in through the login dialog as a person does: fills the account and password and
// presses the login button. True when the account was loaded.
inline bool LoginThroughDialog(TAppDM &dm, const char *account = "practice")
{
    TfrmLoginX login(dm);
    login.Prefill(Seed(account, "CustId"), Seed(account, "Password"), QLatin1String(account) == QLatin1String("live"));
    login.show();
    QTest::mouseClick(login.findChild<QPushButton *>(QStringLiteral("BitBtn4")), Qt::LeftButton);
    return login.result() == QDialog::Accepted;
}

// The desk after login, shown, its start-up run and its first chart loaded.
inline std::unique_ptr<TfrmExplorer> ShowDesk(TAppDM &dm, QSize size = {1400, 860})
{
    auto desk = std::make_unique<TfrmExplorer>(dm);
    desk->resize(size);
    desk->show();
    if (!QTest::qWaitForWindowExposed(desk.get()))
        return nullptr;
    if (!WaitFor([&] { return desk->StartupDone(); }, 5000))
        return nullptr;
    return desk;
}

} // namespace desktest
