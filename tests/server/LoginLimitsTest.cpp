// Password guessing and registrations: a link is closed after a few failed logins,
// repeated failures of an account or an address are slowed by a short, growing delay,
// the owner is never locked out, and registrations are limited per address.
#include "ServerFixture.h"
#include "TradingService.h"

#include <QElapsedTimer>
#include <QThread>

using namespace wire;

namespace {

// The answer code of a login and the time it took.
std::pair<qint16, qint64> timedLogin(TLink &link, const QString &password)
{
    QElapsedTimer clock;
    clock.start();
    const qint16 code = Login(link, QStringLiteral("DT000001"), password, 0);
    return {code, clock.elapsed()};
}

class LoginLimits : public ServerFixture
{
protected:
    void StartWith(const std::function<void(TServerOptions &)> &set)
    {
        m_server.reset();
        TServerOptions options = Options();
        set(options);
        m_server = std::make_unique<TServerThread>(options);
        QString error;
        ASSERT_TRUE(m_server->Start(&error)) << error.toStdString();
    }
};

} // namespace

TEST_F(LoginLimits, SomeoneWhoMistypesTwiceLogsInAtOnceOnTheThirdTry)
{
    TLink link;
    ASSERT_TRUE(link.Connect("127.0.0.1", m_server->TradePort()));
    EXPECT_EQ(timedLogin(link, "pass-onw").first, 102);
    EXPECT_EQ(timedLogin(link, "Pass-one!").first, 102);
    const auto [code, ms] = timedLogin(link, "pass-one");
    EXPECT_EQ(code, 103);
    EXPECT_LT(ms, 300);
}

TEST_F(LoginLimits, GuessingIsSlowedAndClosedButTheOwnerStillGetsIn)
{
    StartWith([](TServerOptions &o) {
        o.maxFailedLogins = 3;
        o.failedLoginDelayMs = 200;
    });
    TLink guesser;
    ASSERT_TRUE(guesser.Connect("127.0.0.1", m_server->TradePort(), "127.0.0.1"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(timedLogin(guesser, QStringLiteral("guess-%1").arg(i)).first, 102);
    EXPECT_TRUE(guesser.WaitClosed(2000)) << "three failed logins did not close the link";

    // The next guesses, from another link and address, wait longer and longer (the
    // account's failures count, not the address's).
    TLink again;
    ASSERT_TRUE(again.Connect("127.0.0.1", m_server->TradePort(), "127.0.0.2"));
    const auto fourth = timedLogin(again, "guess-3");
    const auto fifth = timedLogin(again, "guess-4");
    EXPECT_EQ(fourth.first, 102);
    EXPECT_EQ(fifth.first, 102);
    EXPECT_GE(fourth.second, 100);
    EXPECT_GT(fifth.second, fourth.second + 100);
    // No lock: the owner gets in after a short wait, and a later slip costs nothing.
    TLink owner;
    ASSERT_TRUE(owner.Connect("127.0.0.1", m_server->TradePort(), "127.0.0.3"));
    const auto in = timedLogin(owner, "pass-one");
    EXPECT_EQ(in.first, 103);
    EXPECT_LT(in.second, 16 * 200 + 500);
    TLink later;
    ASSERT_TRUE(later.Connect("127.0.0.1", m_server->TradePort(), "127.0.0.3"));
    EXPECT_EQ(timedLogin(later, "pass-onw").first, 102);
    const auto back = timedLogin(later, "pass-one");
    EXPECT_EQ(back.first, 103);
    EXPECT_LT(back.second, 300);
}

TEST_F(LoginLimits, RegistrationsArePerAddressPerHour)
{
    StartWith([](TServerOptions &o) { o.registrationsPerHour = 2; });
    const QByteArray form = Encode(kCustomer, {{"FirstName", "New Tester"}});
    TLink link;
    ASSERT_TRUE(link.Connect("127.0.0.1", m_server->TradePort(), "127.0.0.1"));
    EXPECT_EQ(link.Request(303, form).code, 101);
    EXPECT_EQ(link.Request(303, form).code, 101);
    const TMessage third = link.Request(303, form);
    EXPECT_EQ(third.code, 102);
    EXPECT_EQ(ErrorId(third), 30013);
    TLink other;
    ASSERT_TRUE(other.Connect("127.0.0.1", m_server->TradePort(), "127.0.0.2"));
    EXPECT_EQ(other.Request(303, form).code, 101);
}

TEST_F(LoginLimits, ALoginPostponedTwiceKeepsTheFramesBehindItWaiting)
{
    StartWith([](TServerOptions &o) {
        o.maxFailedLogins = 0;
        o.failedLoginDelayMs = 300;
    });
    const quint16 port = m_server->TradePort();
    // Three failures of the account make its next login wait 300 ms.
    TLink guesser;
    ASSERT_TRUE(guesser.Connect("127.0.0.1", port, "127.0.0.1"));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(timedLogin(guesser, QStringLiteral("guess-%1").arg(i)).first, 102);
    // A fourth guess waits for that, fails, and doubles the account's wait.
    guesser.Send(1, 306, Encode(kCustomer, {{"CustId", "DT000001"}, {"password", Digest("guess-3")}, {"itype", 0}}));
    // A little later three failures of unknown accounts make another address wait past
    // the fourth guess: a login from there is postponed, then postponed again.
    QThread::msleep(150);
    TLink owner;
    ASSERT_TRUE(owner.Connect("127.0.0.1", port, "127.0.0.2"));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Login(owner, QStringLiteral("NOSUCH%1").arg(i), QStringLiteral("x"), 0), 102);
    // The owner's login with a probe right behind it: the probe is answered after the login.
    owner.SendRaw(Frame(TradingPayload(10, 306, Encode(kCustomer, {{"CustId", "DT000001"}, {"password", Digest("pass-one")},
                                                                    {"itype", 0}})))
                  + Frame(TradingPayload(11, -1, {})));
    TMessage first, second;
    ASSERT_TRUE(owner.Next(first, 5000));
    ASSERT_TRUE(owner.Next(second, 5000));
    EXPECT_EQ(first.tag, 10u);
    EXPECT_EQ(first.code, 103);
    EXPECT_EQ(second.tag, 11u);
    TMessage refused;
    ASSERT_TRUE(guesser.Next(refused, 5000));
    EXPECT_EQ(refused.code, 102);
}

// Failures are kept for the accounts and addresses that failed, never for a name that was
// only looked up: a stream of logins under ever new names cannot grow what the desk keeps.
TEST_F(LoginLimits, OnlyFailuresAreKeptNotEveryNameTried)
{
    StartWith([](TServerOptions &o) {
        o.maxFailedLogins = 0;
        o.failedLoginDelayMs = 0;
    });
    const auto entries = [this] {
        int n = -1;
        m_server->Call([&n](TDemoServer &server) { n = server.Trading().FailureEntries(); });
        return n;
    };
    TLink link;
    ASSERT_TRUE(link.Connect("127.0.0.1", m_server->TradePort(), "127.0.0.1"));
    // Unknown accounts: the address fails (one entry), the names are not kept.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(Login(link, QStringLiteral("NOSUCH%1").arg(i), QStringLiteral("x"), 0), 102);
    EXPECT_EQ(entries(), 1);
    // A wrong password: the account too.
    ASSERT_EQ(timedLogin(link, "pass-onw").first, 102);
    EXPECT_EQ(entries(), 2);
    // The owner gets in: both are cleared.
    TLink owner;
    ASSERT_TRUE(owner.Connect("127.0.0.1", m_server->TradePort(), "127.0.0.1"));
    EXPECT_EQ(timedLogin(owner, "pass-one").first, 103);
    EXPECT_EQ(entries(), 0);
}
