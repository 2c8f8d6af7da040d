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

using testsupport::HaveExecutable;
using testsupport::TSystemUser;
using testsupport::kDanted;
using testsupport::kTinyproxy;

// Points the client at a loopback proxy of the given type and port, and at the target server. User
// and password default to empty, and the host defaults to 127.0.0.1.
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
        // The log is printed on failure to show where the handshake stopped.
        ASSERT_TRUE(client.IsConnected()) << log.messages().join('\n').toStdString();
        ASSERT_TRUE(server.waitAccepted(1));
        const QByteArray request(300, 'r');
        client.SendData(request);
        const QByteArray frame = BuildFrame(request, true);
        ASSERT_TRUE(server.waitReceived(frame.size()));
        // The server must see exactly the framed request, so no proxy handshake bytes reach it.
        EXPECT_EQ(server.received(), frame);

        server.send(BuildFrame("answer through the proxy", true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, 3000));
        EXPECT_EQ(got, QList<QByteArray>{"answer through the proxy"});
        // When a password was used, no log line may contain it.
        if (!password.isEmpty()) {
            for (const QString &line : log.messages())
                EXPECT_FALSE(line.contains(password)) << line.toStdString();
        }
    }

    bool startDante(TDaemon &dante, quint16 port, const char *method) { return testsupport::StartDante(dante, port, method); }

    TLogCapture log;
    TTestPeer server;
};

} // namespace

TEST_F(ProxyTest, HttpConnectThroughTinyproxy)
{
    if (!HaveExecutable(kTinyproxy))
        GTEST_SKIP() << "tinyproxy is not installed (" << kTinyproxy.toStdString() << ")";
    const quint16 port = testsupport::freePort();
    TDaemon tinyproxy;
    ASSERT_TRUE(testsupport::StartTinyproxy(tinyproxy, port, {server.port()})) << tinyproxy.output().toStdString();
    exchangeThrough(TIPClientBase::fwTunnel, port);
}

// dante without authentication, started for each test.
class DanteProxyTest : public ProxyTest
{
protected:
    void SetUp() override
    {
        if (!HaveExecutable(kDanted))
            GTEST_SKIP() << "dante is not installed (" << kDanted.toStdString() << ")";
        ASSERT_TRUE(startDante(dante, port, "none")) << dante.output().toStdString();
    }

    // The port is chosen when the fixture is constructed, before SetUp starts dante on it.
    const quint16 port = testsupport::freePort();
    TDaemon dante;
};

TEST_F(DanteProxyTest, Socks4)
{
    // SOCKS4 carries a user id but no password.
    exchangeThrough(TIPClientBase::fwSocks4, port, QStringLiteral("trader"));
}

TEST_F(DanteProxyTest, Socks4ResolvesHostNamesItself)
{
    // The target is given as a host name instead of an address.
    exchangeThrough(TIPClientBase::fwSocks4, port, {}, {}, QStringLiteral("localhost"));
}

TEST_F(DanteProxyTest, Socks5WithoutAuthentication)
{
    exchangeThrough(TIPClientBase::fwSocks5, port);
}

TEST_F(ProxyTest, Socks5WithUserAndPasswordThroughDante)
{
    if (!HaveExecutable(kDanted))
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
    // A wrong password must fail the connect, log one error line, and keep the password out of the
    // log.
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
        // Polls every 10 ms until the request holds at least the 8 header bytes plus a
        // zero-terminated user id, then answers once with status 5B.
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
    // The rejection ends the connect well before any time-out.
    EXPECT_LT(elapsed.elapsed(), 4000);
    EXPECT_EQ(proxy.received(), QByteArray::fromHex("040110E17F000001") + "bob" + '\0');
    // The logged code is followed directly by the reason, which gives the status in hex.
    EXPECT_EQ(log.messages().filter(QStringLiteral("!!Error: ")), QStringList{QStringLiteral("!!Error: 10603SOCKS4 request rejected (status 5b)")});
}

TEST_F(ProxyTest, SilentSocks4ProxyTimesOutAndNoFramesStartBeforeTheHandshake)
{
    // Because the proxy never answers, the client waits until its time-out.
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
    // With no user id, the request ends in a lone zero after the address. The later SendData adds
    // nothing, because no frames are sent before the handshake completes.
    EXPECT_EQ(proxy.received(), QByteArray::fromHex("040110E17F00000100")); // handshake only
    // The early send is logged once as a failed send.
    EXPECT_EQ(log.count(QStringLiteral("Send Data failed")), 1);
}
