// Framed exchanges through real proxies on loopback (tinyproxy for HTTP CONNECT, dante
// for SOCKS4 and SOCKS5), plus SOCKS4 proxies that refuse or never answer.
#include "NetTestSupport.h"
#include "net/IPServer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <unistd.h>

using nettest::TDaemon;
using nettest::TLogCapture;
using nettest::TTestPeer;
using nettest::writeTempFile;

namespace {

const QString kTinyproxy = QStringLiteral("/usr/bin/tinyproxy");
const QString kDanted = QStringLiteral("/usr/sbin/danted");

void routeThrough(TIPClientBase &client, int firewallType, quint16 proxyPort, quint16 serverPort, const QString &user = {},
                  const QString &password = {}, const QString &remoteHost = QStringLiteral("127.0.0.1"))
{
    client.FirewallType = firewallType;
    client.FirewallHost = QStringLiteral("127.0.0.1");
    client.FirewallPort = proxyPort;
    client.FirewallUser = user;
    client.FirewallPassword = password;
    client.RemoteHost = remoteHost;
    client.RemotePort = serverPort;
}

class ProxyTest : public ::testing::Test
{
protected:
    // Connects through the proxy, sends a compressed payload, has the server answer one
    // and checks both arrive intact.
    void exchangeThrough(int firewallType, quint16 proxyPort, const QString &user = {}, const QString &password = {},
                         const QString &remoteHost = QStringLiteral("127.0.0.1"))
    {
        TIPClientBase client;
        client.Compress = true;
        routeThrough(client, firewallType, proxyPort, server.port(), user, password, remoteHost);
        QList<QByteArray> got;
        client.OnRecvData = [&](TIPClientBase *, const QString &, int, QByteArrayView data) { got << data.toByteArray(); };

        client.SetActive(true);
        ASSERT_TRUE(client.IsConnected()) << log.messages().join('\n').toStdString();
        ASSERT_TRUE(server.waitAccepted(1));
        const QByteArray request(300, 'r');
        client.SendData(request);
        const QByteArray frame = BuildFrame(request, true);
        ASSERT_TRUE(server.waitReceived(frame.size()));
        EXPECT_EQ(server.received(), frame);

        server.send(BuildFrame("answer through the proxy", true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, 3000));
        EXPECT_EQ(got, QList<QByteArray>{"answer through the proxy"});
        if (!password.isEmpty()) {
            for (const QString &line : log.messages())
                EXPECT_FALSE(line.contains(password)) << line.toStdString();
        }
    }

    // dante on a free loopback port; method is "none" or "username".
    bool startDante(TDaemon &dante, quint16 port, const char *method)
    {
        const QByteArray conf = QByteArray("logoutput: stderr\n")
            + "internal: 127.0.0.1 port = " + QByteArray::number(port) + "\n"
            + "external: 127.0.0.1\n"
            + "socksmethod: " + method + "\n"
            + "clientmethod: none\n"
            + "user.privileged: root\n"
            + "user.unprivileged: nobody\n"
            + "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
            + "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n}\n";
        const QString path = writeTempFile(QStringLiteral("danted.conf"), conf);
        const QString pid = QFileInfo(path).absolutePath() + QStringLiteral("/danted.pid");
        return dante.start(kDanted, {QStringLiteral("-f"), path, QStringLiteral("-N"), QStringLiteral("1"), QStringLiteral("-p"), pid}, port);
    }

    TLogCapture log;
    TTestPeer server;
};

bool haveExecutable(const QString &path)
{
    return QFileInfo(path).isExecutable();
}

// A throwaway system account for dante's user/password check, removed again at the end.
class TSystemUser
{
public:
    TSystemUser()
        : name(QStringLiteral("vtsnet%1").arg(QRandomGenerator::global()->bounded(100000, 999999)))
        , password(QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate(), 0, 16))
    {
        created = QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), name}) == 0;
        if (!created)
            return;
        QProcess chpasswd;
        chpasswd.start(QStringLiteral("chpasswd"));
        chpasswd.waitForStarted();
        chpasswd.write((name + QLatin1Char(':') + password + QLatin1Char('\n')).toUtf8());
        chpasswd.closeWriteChannel();
        created = chpasswd.waitForFinished(5000) && chpasswd.exitCode() == 0;
    }
    ~TSystemUser()
    {
        QProcess::execute(QStringLiteral("userdel"), {name});
    }

    QString name;
    QString password;
    bool created = false;
};

} // namespace

TEST_F(ProxyTest, HttpConnectThroughTinyproxy)
{
    if (!haveExecutable(kTinyproxy))
        GTEST_SKIP() << "tinyproxy is not installed (" << kTinyproxy.toStdString() << ")";
    const quint16 port = testsupport::freePort();
    const QByteArray conf = QByteArray("Port ") + QByteArray::number(port) + "\n"
        + "Listen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nMaxClients 10\nLogLevel Info\n"
        + "ConnectPort " + QByteArray::number(server.port()) + "\n";
    TDaemon tinyproxy;
    ASSERT_TRUE(tinyproxy.start(kTinyproxy, {QStringLiteral("-d"), QStringLiteral("-c"), writeTempFile(QStringLiteral("tinyproxy.conf"), conf)}, port))
        << tinyproxy.output().toStdString();
    exchangeThrough(TIPClientBase::fwTunnel, port);
}

// dante without authentication, started for each test.
class DanteProxyTest : public ProxyTest
{
protected:
    void SetUp() override
    {
        if (!haveExecutable(kDanted))
            GTEST_SKIP() << "dante is not installed (" << kDanted.toStdString() << ")";
        ASSERT_TRUE(startDante(dante, port, "none")) << dante.output().toStdString();
    }

    const quint16 port = testsupport::freePort();
    TDaemon dante;
};

TEST_F(DanteProxyTest, Socks4)
{
    exchangeThrough(TIPClientBase::fwSocks4, port, QStringLiteral("trader"));
}

TEST_F(DanteProxyTest, Socks4ResolvesHostNamesItself)
{
    exchangeThrough(TIPClientBase::fwSocks4, port, {}, {}, QStringLiteral("localhost"));
}

TEST_F(DanteProxyTest, Socks5WithoutAuthentication)
{
    exchangeThrough(TIPClientBase::fwSocks5, port);
}

TEST_F(ProxyTest, Socks5WithUserAndPasswordThroughDante)
{
    if (!haveExecutable(kDanted))
        GTEST_SKIP() << "dante is not installed (" << kDanted.toStdString() << ")";
    if (::geteuid() != 0)
        GTEST_SKIP() << "dante checks user/password against system accounts; creating a throwaway account needs root";
    TSystemUser account;
    ASSERT_TRUE(account.created) << "useradd/chpasswd failed for " << account.name.toStdString();
    const quint16 port = testsupport::freePort();
    TDaemon dante;
    ASSERT_TRUE(startDante(dante, port, "username")) << dante.output().toStdString();
    exchangeThrough(TIPClientBase::fwSocks5, port, account.name, account.password);

    // A wrong password is refused and the attempt logged without the password.
    TIPClientBase client;
    routeThrough(client, TIPClientBase::fwSocks5, port, server.port(), account.name, QStringLiteral("wrong-secret-123"));
    client.SetActive(true);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(log.count(QStringLiteral("!!Error: ")), 1) << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("wrong-secret-123")), 0);
}

TEST_F(ProxyTest, Socks4RejectionFailsTheConnectAtOnce)
{
    TTestPeer proxy;
    QObject context;
    QTimer answer; // answers every request with 5B (rejected)
    QObject::connect(&answer, &QTimer::timeout, &context, [&] {
        if (proxy.received().size() >= 9 && proxy.received().endsWith('\0')) {
            proxy.send(QByteArray::fromHex("005B000000000000"));
            answer.stop();
        }
    });
    answer.start(10);
    TIPClientBase client;
    routeThrough(client, TIPClientBase::fwSocks4, proxy.port(), 4321, QStringLiteral("bob"));
    QElapsedTimer elapsed;
    elapsed.start();
    client.SetActive(true);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_LT(elapsed.elapsed(), 4000);
    EXPECT_EQ(proxy.received(), QByteArray::fromHex("040110E17F000001") + "bob" + '\0');
    EXPECT_EQ(log.messages().filter(QStringLiteral("!!Error: ")), QStringList{QStringLiteral("!!Error: 10603SOCKS4 request rejected (status 5b)")});
}

TEST_F(ProxyTest, SilentSocks4ProxyTimesOutAndNoFramesStartBeforeTheHandshake)
{
    TTestPeer proxy; // accepts, reads the request, never answers
    TIPClientBase client;
    client.Compress = true;
    routeThrough(client, TIPClientBase::fwSocks4, proxy.port(), 4321);
    QElapsedTimer elapsed;
    elapsed.start();
    client.SetActive(true);
    EXPECT_GE(elapsed.elapsed(), 4500);
    EXPECT_FALSE(client.IsConnected());
    client.SendData("too early");
    QTest::qWait(100);
    EXPECT_EQ(proxy.received(), QByteArray::fromHex("040110E17F00000100")); // handshake only
    EXPECT_EQ(log.count(QStringLiteral("Send Data failed")), 1);
}
