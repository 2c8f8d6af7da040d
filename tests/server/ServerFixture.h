/*
 * Gives each test its own desk on a TServerThread in a fresh temporary folder, started from the
 * test seed with tick rate 0 and feed seed 7, and then quoted EUR/USD and USD/JPY prices. Tests
 * open trading links through LoggedIn or One, build order bodies with Order, and decode answers
 * with One, All, Receipt and ErrorId. RestartServer drops the running desk and starts a new one on
 * the same state file, so what survives a restart can be checked. TearDown destroys the desk after
 * every test.
 */
#pragma once
// A desk on its own thread with the test seed, a frozen feed (prices move only when a test
// quotes them) and a fresh state file; links log in with the seeded accounts.
#include "ServerThread.h"
#include "WireTestSupport.h"
#include "support/TestSupport.h"

#include <QtEndian>
#include <gtest/gtest.h>

class ServerFixture : public ::testing::Test
{
protected:
    static QString SeedFile() { return QStringLiteral(VANTREL_SOURCE_DIR "/tests/server/test_seed.ini"); }

    TServerOptions Options() const
    {
        TServerOptions o;
        o.stateFile = m_dir + QStringLiteral("/state.sqlite");
        o.seedFile = SeedFile();
        // Port 0 lets the system pick free ports; tests read the chosen ones back, e.g. through
        // TradePort().
        o.tradePort = o.quotePort = o.historyPort = o.newsPort = 0;
        o.tickRate = 0;
        o.feedSeed = 7;
        return o;
    }

    void SetUp() override
    {
        m_dir = testsupport::tempDir();
        StartServer();
    }
    void TearDown() override { m_server.reset(); }

    void StartServer()
    {
        m_server = std::make_unique<TServerThread>(Options());
        QString error;
        ASSERT_TRUE(m_server->Start(&error)) << error.toStdString();
        // A known market: EUR/USD 1.1000/1.1002, USD/JPY 150.00/150.02.
        ASSERT_TRUE(m_server->ApplyQuote(QStringLiteral("EURUSD"), 1.1000, 1.1002));
        ASSERT_TRUE(m_server->ApplyQuote(QStringLiteral("USDJPY"), 150.00, 150.02));
    }
    void RestartServer()
    {
        m_server.reset();
        StartServer();
    }

    // A link logged in as the account (answer code checked).
    std::unique_ptr<wire::TLink> LoggedIn(const QString &custId, const QString &password, int type = 0,
                                          const QString &host = QStringLiteral("127.0.0.1"))
    {
        auto link = std::make_unique<wire::TLink>();
        EXPECT_TRUE(link->Connect(host, m_server->TradePort()));
        EXPECT_EQ(wire::Login(*link, custId, password, type), 103);
        return link;
    }
    // This One() opens a link; the static One(layout, body) below decodes a single record, and the
    // two are told apart only by their arguments.
    std::unique_ptr<wire::TLink> One() { return LoggedIn(QStringLiteral("DT000001"), QStringLiteral("pass-one")); }

    static QByteArray Order(const QVariantMap &fields)
    {
        // Defaults that the caller's fields override, since insert replaces an existing key:
        // Order({{"Qty", 2}}) sends Qty 2 with the other defaults kept.
        QVariantMap v{{"CustId", "DT000001"}, {"Symbol", "EURUSD"}, {"stype", "MO"}, {"itype", 1}, {"Qty", 1}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            v.insert(it.key(), it.value());
        return wire::Encode(wire::kBill, v);
    }
    static QVariantMap One(const char *layout, const QByteArray &body)
    {
        bool exact = false;
        const QList<QVariantMap> records = wire::DecodeAll(layout, body, &exact);
        EXPECT_TRUE(exact) << "body of " << body.size() << " bytes does not hold whole records";
        EXPECT_EQ(records.size(), 1);
        // value(0) yields an empty map when nothing decoded, so a failed count check still returns
        // without indexing past the end.
        return records.value(0);
    }
    static QList<QVariantMap> All(const char *layout, const QByteArray &body)
    {
        bool exact = false;
        const QList<QVariantMap> records = wire::DecodeAll(layout, body, &exact);
        EXPECT_TRUE(exact) << "body of " << body.size() << " bytes does not hold whole records";
        return records;
    }
    struct TReceipt
    {
        QByteArray billId;
        double price = 0;
        quint16 status = 0;
        quint16 resultId = 0;
    };
    // A receipt is 24 little-endian bytes: a 12-byte bill id padded with NUL, a double price at
    // 12, a 16-bit status at 20 and a 16-bit result id at 22.
    static TReceipt Receipt(const QByteArray &body)
    {
        EXPECT_EQ(body.size(), 24);
        TReceipt r;
        if (body.size() != 24)
            return r;
        r.billId = body.left(12).left(body.left(12).indexOf('\0'));
        r.price = qFromLittleEndian<double>(body.constData() + 12);
        r.status = qFromLittleEndian<quint16>(body.constData() + 20);
        r.resultId = qFromLittleEndian<quint16>(body.constData() + 22);
        return r;
    }
    static qint32 ErrorId(const wire::TMessage &m)
    {
        // -1 stands for a body too short to hold the 4-byte error id.
        return m.body.size() >= 4 ? qFromLittleEndian<qint32>(m.body.constData()) : -1;
    }

    QString m_dir;
    std::unique_ptr<TServerThread> m_server;
};
