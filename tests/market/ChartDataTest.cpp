// The bar store of a chart against a scripted bar-history peer: the request on the wire,
// every kind of hostile answer, the bar rules of the nine periods for live ticks, period
// changes, reconnects, nested waits, and the hand-over to a formula engine.
#include "FormulaEngine.h"
#include "foundation/Log.h"
#include "market/ChartBars.h"
#include "market/ChartData.h"
#include "market/ChartSeries.h"
#include "net/IPServer.h"
#include "records/TickClock.h"
#include "support/BarHistoryPeer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace chartbars;
using testsupport::BarHistoryPeer;

namespace {

// Non-finite prices used for hostile bars and ticks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Copies at most sizeof Symbol bytes of the name, so a name that fills the field has no
// terminator; high and low take the bid.
TTickRecord Tick(const char *symbol, double bid, double ask, qint64 time)
{
    TTickRecord t{};
    std::memcpy(t.Symbol, symbol, std::min(std::strlen(symbol), sizeof t.Symbol));
    t.Bid = bid;
    t.Ask = ask;
    t.High = bid;
    t.Low = bid;
    t.Time = qint32(quint32(time));
    return t;
}

// Fields in order are start, open, low, high, close and the extra value: Bar(s) gives open 1.1,
// low 1.09, high 1.11, close 1.1 and extra 7.
TBarRecord Bar(qint64 start, double close = 1.1)
{
    return {quint32(start), close, close - 0.01, close + 0.01, close, 7};
}

// Returns the whole log file, or an empty string when it cannot be opened; callers compare the
// text added after a known point.
QString LogText()
{
    QFile f(LogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// A Sunday 00:00 about two months back: recent enough for the five-year rule.
qint64 RecentSunday()
{
    return BarStart(10080, LocalClockSeconds() - 60 * kDaySeconds);
}

// Fixture with a scripted peer: every store it makes counts its loads and records a copy of each
// updated bar with the bid of the tick that caused it.
class ChartStore : public ::testing::Test
{
protected:
    struct Update
    {
        bool isNew;
        TChartData bar;
        double tickBid;
    };

    void SetUp() override { store = MakeStore(); }

    // The handlers capture this, so a store made again in the middle of a test shares loads and
    // updates with the earlier ones; tests reset those counters themselves.
    std::unique_ptr<TChartDataContainer> MakeStore()
    {
        auto s = std::make_unique<TChartDataContainer>();
        s->Host = QStringLiteral("127.0.0.1");
        s->Port = peer.Port();
        s->TickSymbol = QStringLiteral("EURUSD");
        s->OnHistoryLoaded = [this](TChartDataContainer *) { ++loads; };
        s->OnBarUpdate = [this](TChartDataContainer *, const TTickRecord &tick, bool isNew, TChartData *bar) {
            updates.push_back({isNew, *bar, double(tick.Bid)});
        };
        return s;
    }

    // Requests the history (the peer answers as scripted) and waits for it to load.
    bool Load(int period, const std::vector<TBarRecord> &bars, const QString &symbol = QStringLiteral("EURUSD"))
    {
        // The answer is scripted before the request goes out, so the peer has it ready when the
        // request arrives.
        peer.AnswerWith(bars);
        if (!store->SetRequest(symbol, period, 5, -5))
            return false;
        // Counting from the loads seen before makes the wait succeed only on this request's load,
        // not on an earlier one.
        const int before = loads;
        return store->RequestHistory() && QTest::qWaitFor([&] { return loads > before; }, 5000);
    }

    // Sends the request and gives a scripted answer time to arrive.
    void RequestAndSettle(int period = 60)
    {
        ASSERT_TRUE(store->SetRequest(QStringLiteral("EURUSD"), period, 5, -5));
        // Waits for the peer to see one more request and then 100 ms; used where an answer may be
        // refused, so there is no load event to wait for.
        const size_t before = peer.Requests().size();
        ASSERT_TRUE(store->RequestHistory());
        ASSERT_TRUE(peer.WaitForRequests(int(before) + 1));
        QTest::qWait(100);
    }

    std::vector<quint32> Starts() const
    {
        std::vector<quint32> out;
        for (int i = 0; i < store->Count(); ++i)
            out.push_back(store->Bar(i)->StartTime);
        return out;
    }

    // Declared before the store, so members are destroyed in reverse order and the store goes
    // before the peer it talks to.
    BarHistoryPeer peer;
    std::unique_ptr<TChartDataContainer> store;
    int loads = 0;
    std::vector<Update> updates;
};

TEST(ChartBarRules, BarStartsAndSameBarOfTheNinePeriods)
{
    // Local seconds of a calendar date and time of day, from SecondsOf.
    auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return SecondsOf(y, mo, d) + h * 3600 + mi * 60 + s;
    };
    struct Case
    {
        int period;
        qint64 barStart, tick;
        bool same;
        qint64 newStart; // the start of the bar the tick opens
    };
    // D1 rows: a bar of 5 March holds ticks up to 6 March 05:59 and loses them at 06:00, yet
    // BarStart of both is 6 March; a tick on 4 March 23:00 is another day. WeekNumber is 0 for the
    // week of 4 March 2012 and -1 for the Saturday before, so weeks before it must still floor to
    // Sundays.
    const Case cases[] = {
        {15, at(2012, 3, 5, 10), at(2012, 3, 5, 10, 14, 59), true, at(2012, 3, 5, 10)},
        {15, at(2012, 3, 5, 10), at(2012, 3, 5, 10, 15), false, at(2012, 3, 5, 10, 15)},
        {1, at(2012, 3, 5, 10, 7), at(2012, 3, 5, 10, 7, 59), true, at(2012, 3, 5, 10, 7)},
        {5, at(2012, 3, 5, 23, 55), at(2012, 3, 6, 0, 0, 1), false, at(2012, 3, 6)},
        {30, at(2012, 3, 5, 10, 30), at(2012, 3, 5, 10, 59, 59), true, at(2012, 3, 5, 10, 30)},
        {60, at(2012, 3, 5, 10), at(2012, 3, 5, 11), false, at(2012, 3, 5, 11)},
        {240, at(2012, 3, 5, 8), at(2012, 3, 5, 11, 59), true, at(2012, 3, 5, 8)},
        {240, at(2012, 3, 5, 8), at(2012, 3, 5, 12), false, at(2012, 3, 5, 12)},
        {1440, at(2012, 3, 5), at(2012, 3, 6, 5, 59), true, at(2012, 3, 6)},
        {1440, at(2012, 3, 5), at(2012, 3, 6, 6), false, at(2012, 3, 6)},
        {1440, at(2012, 3, 5), at(2012, 3, 4, 23), false, at(2012, 3, 4)},
        {10080, at(2012, 3, 4), at(2012, 3, 10, 23, 59), true, at(2012, 3, 4)},
        {10080, at(2012, 3, 4), at(2012, 3, 11), false, at(2012, 3, 11)},
        // Before the origin the week still starts on a Sunday (floor division).
        {10080, at(2012, 2, 26), at(2012, 3, 3, 23), true, at(2012, 2, 26)},
        {10080, at(2012, 2, 26), at(2012, 3, 1), true, at(2012, 2, 26)},
        {10080, at(2011, 12, 25), at(2011, 12, 31, 12), true, at(2011, 12, 25)},
        {10080, at(2011, 12, 25), at(2012, 1, 1), false, at(2012, 1, 1)},
        {43200, at(2012, 1, 1), at(2012, 1, 31, 23, 59, 59), true, at(2012, 1, 1)},
        {43200, at(2012, 1, 1), at(2012, 2, 1), false, at(2012, 2, 1)},
        {43200, at(2024, 2, 1), at(2024, 2, 29, 12), true, at(2024, 2, 1)},
        {43200, at(1999, 12, 1), at(2000, 1, 1), false, at(2000, 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " bar " << c.barStart << " tick " << c.tick);
        EXPECT_EQ(SameBar(c.period, c.barStart, c.tick, 0.25), c.same);
        EXPECT_EQ(BarStart(c.period, c.tick), c.newStart);
    }
    EXPECT_EQ(WeekNumber(at(2012, 3, 3, 23)), -1);
    EXPECT_EQ(WeekNumber(at(2012, 3, 4)), 0);
    EXPECT_FALSE(SameBar(0, 0, 0, 0.25)) << "no bars for a period of zero";
    // Date as yyyymmdd and time as hhmm without leading zeros: 09:30 gives 930, 00:05 gives 5.
    EXPECT_EQ(ChartDate(at(2012, 1, 2, 9, 30)), 20120102);
    EXPECT_EQ(ChartTime(at(2012, 1, 2, 9, 30)), 930);
    EXPECT_EQ(ChartTime(at(2012, 1, 2, 0, 5)), 5);
    EXPECT_EQ(ChartDate(at(2106, 2, 7)), 21060207);
    EXPECT_EQ(PeriodCaption(10080), "W1");
    // Ten minutes is not one of the chart periods, so it has no caption.
    EXPECT_EQ(PeriodCaption(10), "");
}

TEST(ChartBarWire, RequestRecordAndBody)
{
    struct Case
    {
        QString symbol;
        QByteArray field; // the 12 bytes at offset 68
    };
    const QByteArray euro = QByteArray::fromHex("c5b7d4aa"); // 欧元 in code page 936
    // The field takes at most 11 bytes and a zero. Long ASCII is cut to 11 letters; the code-page
    // characters are two bytes each, so three pairs (12 bytes) keep only 10, since 11 would split
    // a character, while A plus five characters fills exactly 11.
    const Case cases[] = {
        {QStringLiteral("EURUSD"), QByteArray("EURUSD").leftJustified(12, '\0')},
        {QStringLiteral("ABCDEFGHIJKLMNO"), QByteArray("ABCDEFGHIJK").leftJustified(12, '\0')},
        {QStringLiteral("欧元欧元欧元"), (euro + euro + euro.left(2)).leftJustified(12, '\0')},
        {QStringLiteral("A欧元欧元欧元"), (QByteArray("A") + euro + euro + euro.left(2)).leftJustified(12, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol.toStdString());
        const QByteArray record = BuildRequestRecord(c.symbol, 60, 5, -5);
        ASSERT_EQ(record.size(), 148);
        EXPECT_EQ(record.mid(68, 12), c.field);
        // RecordDataSymbol reads back the part of the symbol that fitted in the field.
        EXPECT_EQ(RecordDataSymbol(record), c.symbol.left(RecordDataSymbol(record).size()));
        // Period, the third argument and the fourth argument follow the symbol as little-endian
        // 32-bit values at 80, 84 and 88.
        EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 80), 60);
        EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 84), 5);
        EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 88), -5);
    }
    // Bytes 92 to 147 are dirtied to see which of them the body keeps.
    QByteArray dirty = BuildRequestRecord(QStringLiteral("EURUSD"), 5, 4, 8);
    for (int i = 92; i < 148; ++i)
        dirty[i] = '\x7f';
    const QByteArray body = BuildRequestBody(dirty);
    ASSERT_EQ(body.size(), 152);
    // The body is a 4-byte little-endian value followed by the 148-byte record, 152 bytes in all.
    EXPECT_EQ(qFromLittleEndian<qint32>(body.constData()), 100);
    EXPECT_EQ(body.mid(4 + 96, 8), QByteArray(8, '\0')) << "bytes 96 to 103 are zeroed on every send";
    EXPECT_EQ(body.mid(4 + 92, 4), QByteArray(4, '\x7f'));
    EXPECT_EQ(body.mid(4 + 104), QByteArray(44, '\x7f'));
}

TEST_F(ChartStore, RequestOnTheWireAndAnswerLoaded)
{
    // The symbol field is overwritten with 12 letters and no zero, and bytes 96 to 103 with ones,
    // to show what SetRequestRecord and the send do to such a record.
    QByteArray record = BuildRequestRecord(QStringLiteral("ABCDEFGHIJKLMNO"), 60, 5, 8);
    std::memset(record.data() + 68, 'Z', 12); // no terminating zero: cut to 11 bytes
    std::memset(record.data() + 96, 1, 8);
    ASSERT_TRUE(store->SetRequestRecord(record));
    EXPECT_EQ(store->DataSymbol(), "ZZZZZZZZZZZ");
    const qint64 s = RecentSunday();
    // The answer comes newest first; the store must sort it ascending.
    peer.AnswerWith({Bar(s + 3600), Bar(s)});
    ASSERT_TRUE(store->RequestHistory());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 1; }, 5000));
    ASSERT_EQ(peer.Requests().size(), 1u);
    const BarHistoryPeer::Request &r = peer.Requests()[0];
    EXPECT_EQ(r.body.size(), 152);
    EXPECT_EQ(r.dataSymbol, "ZZZZZZZZZZZ");
    EXPECT_EQ(r.record.mid(68, 12), QByteArray("ZZZZZZZZZZZ").leftJustified(12, '\0'));
    EXPECT_EQ(r.period, 60);
    EXPECT_EQ(r.timeZone, 8);
    EXPECT_EQ(r.record.mid(96, 8), QByteArray(8, '\0'));
    EXPECT_EQ(Starts(), (std::vector<quint32>{quint32(s), quint32(s + 3600)}));
    const TChartData *first = store->Bar(0);
    // History bars carry no bid; only ticks set LastBid.
    EXPECT_EQ(first->LastBid, 0);
    EXPECT_EQ(first->Open, 1.1);
    EXPECT_DOUBLE_EQ(first->Low, 1.09);
    EXPECT_DOUBLE_EQ(first->High, 1.11);
    EXPECT_EQ(first->Extra, 7);
    // Indexes outside the bars give nullptr rather than a bar.
    EXPECT_EQ(store->Bar(2), nullptr);
    EXPECT_EQ(store->Bar(-1), nullptr);
    EXPECT_EQ(store->LastBar(), store->Bar(1));
}

// Each answer is what the peer sends back to one request for EURUSD H1.
TEST_F(ChartStore, HostileAnswers)
{
    const qint64 s = RecentSunday();
    const qint64 h = 3600;
    // Days of 366 keep this past the five-year rule whatever leap years fall between.
    const qint64 sixYearsAgo = LocalClockSeconds() - 6 * 366 * kDaySeconds;
    // Builds a script that answers with the request's own record as header and the given bars.
    auto ours = [](const std::vector<TBarRecord> &bars) {
        return [bars](const BarHistoryPeer::Request &r) { return std::vector<QByteArray>{BarHistoryPeer::Answer(r.record, bars)}; };
    };
    std::vector<TBarRecord> many;
    // 3000 hourly bars ending 999 hours after s, each with its own close so order and content can
    // be told apart.
    for (int i = 0; i < 3000; ++i)
        many.push_back(Bar(s - 2000 * h + i * h, 1 + i * 1e-4));
    std::vector<quint32> manyStarts;
    for (const TBarRecord &b : many)
        manyStarts.push_back(b.start);
    struct Case
    {
        const char *what;
        BarHistoryPeer::Script script;
        bool loads;
        std::vector<quint32> starts;
    };
    // Each bad bar has its own hour, so the check sees it dropped rather than merged into a valid
    // bar.
    TBarRecord zeroOpen = Bar(s + h), zeroLow = Bar(s + 2 * h), zeroHigh = Bar(s + 3 * h), zeroClose = Bar(s + 4 * h);
    zeroOpen.open = 0;
    zeroLow.low = 0;
    zeroHigh.high = 0;
    zeroClose.close = 0;
    TBarRecord nan = Bar(s + h), inf = Bar(s + 2 * h), negative = Bar(s + 3 * h);
    nan.high = kNaN;
    inf.close = kInf;
    negative.low = -1;
    // Same start as Bar(s) but close 1.5, to tell which of two duplicates stays.
    TBarRecord later = Bar(s, 1.5);
    const Case cases[] = {
        {"unsorted", ours({Bar(s + 2 * h), Bar(s), Bar(s + h)}), true, {quint32(s), quint32(s + h), quint32(s + 2 * h)}},
        {"duplicates keep the bar received last", ours({Bar(s), Bar(s + h), later, Bar(s + h)}), true,
         {quint32(s), quint32(s + h)}},
        {"zero prices", ours({Bar(s), zeroOpen, zeroLow, zeroHigh, zeroClose}), true, {quint32(s)}},
        {"non-finite and negative prices", ours({Bar(s), nan, inf, negative}), true, {quint32(s)}},
        {"older than five years", ours({Bar(sixYearsAgo), Bar(s)}), true, {quint32(s)}},
        {"header alone", ours({}), true, {}},
        {"trailing fragment", [&](const BarHistoryPeer::Request &r) {
             return std::vector<QByteArray>{BarHistoryPeer::Answer(r.record, {Bar(s)}) + QByteArray(43, '\1')};
         }, true, {quint32(s)}},
        {"more bars than an old answer could hold", ours(many), true, manyStarts},
        {"shorter than its header", [](const BarHistoryPeer::Request &r) { return std::vector<QByteArray>{r.record.left(147)}; },
         false, {}},
        {"another symbol", [&](const BarHistoryPeer::Request &) {
             return std::vector<QByteArray>{BarHistoryPeer::Answer(QStringLiteral("GBPUSD"), 60, {Bar(s)})};
         }, false, {}},
        {"another period", [&](const BarHistoryPeer::Request &) {
             return std::vector<QByteArray>{BarHistoryPeer::Answer(QStringLiteral("EURUSD"), 5, {Bar(s)})};
         }, false, {}},
        {"the symbol in other letter case", [&](const BarHistoryPeer::Request &) {
             return std::vector<QByteArray>{BarHistoryPeer::Answer(QStringLiteral("eurusd"), 60, {Bar(s)})};
         }, true, {quint32(s)}},
        {"never sent", [](const BarHistoryPeer::Request &) { return std::vector<QByteArray>{}; }, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store per case; assigning the unique_ptr destroys the previous one and its link.
        store = MakeStore();
        loads = 0;
        peer.OnRequest = c.script;
        RequestAndSettle(60);
        // Only a case that loads has an event to wait for; the others rely on the 100 ms of
        // RequestAndSettle.
        if (c.loads) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 1; }, 5000));
        }
        EXPECT_EQ(loads, c.loads ? 1 : 0);
        EXPECT_EQ(store->HistoryLoaded(), c.loads);
        EXPECT_EQ(Starts(), c.starts);
    }
    const TChartData *kept = nullptr;
    store = MakeStore();
    // Duplicate start checked by content: the later bar with close 1.5 must replace the first.
    peer.OnRequest = ours({Bar(s), Bar(s + h), later});
    RequestAndSettle(60);
    kept = store->Bar(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Close, 1.5) << "of two bars with one start the one received last stays";

    // Ticks after an empty answer are ignored: there is no bar to extend.
    store = MakeStore();
    updates.clear();
    peer.AnswerWith({});
    RequestAndSettle(60);
    store->ApplyTick(Tick("EURUSD", 1.2, 1.2002, s + 10));
    EXPECT_EQ(store->Count(), 0);
    EXPECT_TRUE(updates.empty());
}

TEST_F(ChartStore, TicksBeforeHistoryAndOfOtherSymbolsAreIgnored)
{
    const qint64 s = RecentSunday();
    // Before any history there is no bar, so the tick creates none.
    store->ApplyTick(Tick("EURUSD", 1.2, 1.2002, s + 10));
    EXPECT_EQ(store->Count(), 0);
    ASSERT_TRUE(Load(1, {Bar(s)}));
    struct Case
    {
        const char *what;
        TTickRecord tick;
    };
    const Case ignored[] = {
        {"other symbol", Tick("GBPUSD", 1.2, 1.2002, s + 10)},
        {"zero bid", Tick("EURUSD", 0, 1.2002, s + 10)},
        {"negative bid", Tick("EURUSD", -1, 1.2002, s + 10)},
        {"NaN bid", Tick("EURUSD", kNaN, 1.2002, s + 10)},
        {"infinite bid", Tick("EURUSD", kInf, 1.2002, s + 10)},
    };
    for (const Case &c : ignored) {
        SCOPED_TRACE(c.what);
        store->ApplyTick(c.tick);
        EXPECT_TRUE(updates.empty());
        EXPECT_EQ(store->LastBar()->Close, 1.1);
    }
    // Only case differs from the store's symbol, and this tick is accepted.
    store->ApplyTick(Tick("eurusd", 1.2, 1.2002, s + 10));
    ASSERT_EQ(updates.size(), 1u) << "symbols match ignoring case";
}

// One history bar at S, then one tick at T: which bar the tick changes.
TEST_F(ChartStore, TicksExtendOrStartBarsByThePeriodRules)
{
    // w is a Sunday, d the Monday after it, m a month start at least 40 days back and nextMonth
    // the start of the month that follows it.
    const qint64 w = RecentSunday();
    const qint64 d = w + kDaySeconds; // a Monday
    const qint64 m = BarStart(43200, w - 40 * kDaySeconds);
    const qint64 nextMonth = BarStart(43200, m + 40 * kDaySeconds);
    auto hm = [](int h, int mi, int s = 0) { return qint64(h) * 3600 + mi * 60 + s; };
    enum Outcome { Same, New, Ignored };
    struct Case
    {
        const char *what;
        int period;
        qint64 barStart, tick;
        Outcome outcome;
        qint64 newStart = 0;
    };
    // A tick older than the bar is ignored unless it still falls in the bar's own interval: the
    // bar at 10:00:30 takes a tick at 10:00:10 because both lie in the minute of 10:00.
    const Case cases[] = {
        {"M15 last second", 15, d + hm(10, 0), d + hm(10, 14, 59), Same},
        {"M15 next bar", 15, d + hm(10, 0), d + hm(10, 15), New, d + hm(10, 15)},
        {"M1 later minute", 1, d + hm(10, 0), d + hm(10, 3, 20), New, d + hm(10, 3)},
        {"H1 same hour", 60, d + hm(10, 0), d + hm(10, 59, 59), Same},
        {"H4 last minute", 240, d + hm(8, 0), d + hm(11, 59), Same},
        {"H4 next bar", 240, d + hm(8, 0), d + hm(12, 0), New, d + hm(12, 0)},
        {"D1 before the cut-off", 1440, d, d + kDaySeconds + hm(5, 59), Same},
        {"D1 at the cut-off", 1440, d, d + kDaySeconds + hm(6, 0), New, d + kDaySeconds},
        {"W1 Saturday", 10080, w, w + 6 * kDaySeconds + hm(23, 0), Same},
        {"W1 Sunday", 10080, w, w + 7 * kDaySeconds, New, w + 7 * kDaySeconds},
        {"MN last second", 43200, m, nextMonth - 1, Same},
        {"MN first of the next month", 43200, m, nextMonth, New, nextMonth},
        {"older than the bar", 1, d + hm(10, 0), d + hm(9, 0), Ignored},
        {"older day", 1440, d, d - hm(1, 0), Ignored},
        {"older but within the bar's minute", 1, d + hm(10, 0, 30), d + hm(10, 0, 10), Same},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store = MakeStore();
        updates.clear();
        // One bar with open 1.1, low 1.09, high 1.11 and close 1.1.
        ASSERT_TRUE(Load(c.period, {{quint32(c.barStart), 1.1, 1.09, 1.11, 1.1, 0}}));
        store->ApplyTick(Tick("EURUSD", 1.12, 1.1203, c.tick));
        if (c.outcome == Ignored) {
            EXPECT_TRUE(updates.empty());
            EXPECT_EQ(store->Count(), 1);
            EXPECT_EQ(store->LastBar()->Close, 1.1);
            continue;
        }
        ASSERT_EQ(updates.size(), 1u);
        const TChartData &bar = *store->LastBar();
        EXPECT_EQ(updates[0].isNew, c.outcome == New);
        EXPECT_EQ(bar.LastBid, 1.12);
        EXPECT_EQ(bar.LastAsk, 1.1203);
        EXPECT_EQ(bar.Close, 1.12);
        // The tick's 1.12 raises the high from 1.11 and leaves open and low untouched.
        if (c.outcome == Same) {
            EXPECT_EQ(store->Count(), 1);
            EXPECT_EQ(bar.StartTime, quint32(c.barStart));
            EXPECT_EQ(bar.Open, 1.1);
            EXPECT_EQ(bar.High, 1.12);
            EXPECT_EQ(bar.Low, 1.09);
        } else {
            EXPECT_EQ(store->Count(), 2);
            EXPECT_EQ(bar.StartTime, quint32(c.newStart));
            EXPECT_EQ((std::vector<double>{bar.Open, bar.High, bar.Low, bar.Close, bar.Extra}),
                      (std::vector<double>{1.12, 1.12, 1.12, 1.12, 0})) << "the ask never enters a bar";
        }
    }
}

TEST_F(ChartStore, OlderTicksAreLoggedOncePerRun)
{
    const qint64 d = RecentSunday();
    // The bar starts ten minutes after d and all five ticks come earlier, so each is older than
    // the last bar but only one log line may appear.
    ASSERT_TRUE(Load(1, {Bar(d + 600)}));
    const QString before = LogText();
    for (int i = 0; i < 5; ++i)
        store->ApplyTick(Tick("EURUSD", 1.12, 1.1203, d + i));
    const QString added = LogText().mid(before.size());
    EXPECT_EQ(added.count(QStringLiteral("is older than the last bar")), 1) << added.toStdString();
    EXPECT_TRUE(updates.empty());
}

TEST_F(ChartStore, LowAndHighFollowTheBids)
{
    const qint64 d = RecentSunday();
    // A flat bar at 1.1; bids of 1.105, 1.095 and 1.101 must give high 1.105, low 1.095 and close
    // 1.101 while the ask of 1.2 never shows.
    ASSERT_TRUE(Load(60, {{quint32(d), 1.1, 1.1, 1.1, 1.1, 0}}));
    ASSERT_EQ(store->Count(), 1);
    store->ApplyTick(Tick("EURUSD", 1.105, 1.2, d + 10));
    store->ApplyTick(Tick("EURUSD", 1.095, 1.2, d + 20));
    store->ApplyTick(Tick("EURUSD", 1.101, 1.2, d + 30));
    const TChartData &bar = *store->LastBar();
    EXPECT_EQ((std::vector<double>{bar.Open, bar.High, bar.Low, bar.Close}),
              (std::vector<double>{1.1, 1.105, 1.095, 1.101}));
}

TEST_F(ChartStore, PeriodChangeWaitsForItsAnswerAndDropsLateOnes)
{
    const qint64 d = RecentSunday();
    ASSERT_TRUE(Load(1, {Bar(d + 600)}));
    // Ask for M5; the peer holds the answer back.
    peer.OnRequest = [](const BarHistoryPeer::Request &) { return std::vector<QByteArray>{}; };
    ASSERT_TRUE(store->SetRequest(QStringLiteral("EURUSD"), 5, 5, -5));
    // Setting a new period drops the loaded state at once, before any request is sent.
    EXPECT_FALSE(store->HistoryLoaded());
    ASSERT_TRUE(store->RequestHistory());
    ASSERT_TRUE(peer.WaitForRequests(2));
    store->ApplyTick(Tick("EURUSD", 1.2, 1.2002, d + 1000));
    EXPECT_TRUE(updates.empty()) << "old M1 bars are not extended under M5 rules";
    EXPECT_EQ(store->Count(), 1) << "the old bars stay until the new answer";

    // A late M1 answer is dropped.
    peer.SendToAll(BarHistoryPeer::Answer(QStringLiteral("EURUSD"), 1, {Bar(d), Bar(d + 60)}));
    QTest::qWait(150);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(store->Count(), 1);

    // The matching M5 answer loads and replaces the single M1 bar.
    peer.SendToAll(BarHistoryPeer::Answer(QStringLiteral("EURUSD"), 5, {Bar(d + 600), Bar(d + 900)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 2; }, 5000));
    EXPECT_EQ(Starts(), (std::vector<quint32>{quint32(d + 600), quint32(d + 900)}));
    store->ApplyTick(Tick("EURUSD", 1.2, 1.2002, d + 1000));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_FALSE(updates[0].isNew) << "10:16:40 lies in the M5 bar of 10:15";
}

TEST_F(ChartStore, PeriodsOfZeroOrLessAreRefused)
{
    // Without a record there is nothing to send; a 147-byte record is one byte short and is
    // refused.
    EXPECT_FALSE(store->RequestHistory()) << "no request record yet";
    EXPECT_FALSE(store->SetRequest(QStringLiteral("EURUSD"), 0, 5, -5));
    EXPECT_FALSE(store->SetRequest(QStringLiteral("EURUSD"), -60, 5, -5));
    EXPECT_FALSE(store->SetRequestRecord(QByteArray(147, '\0')));
    EXPECT_EQ(store->Period(), 0);
    ASSERT_TRUE(store->SetRequest(QStringLiteral("EURUSD"), 60, 5, -5));
    EXPECT_FALSE(store->SetRequest(QStringLiteral("EURUSD"), 0, 5, -5));
    EXPECT_EQ(store->Period(), 60) << "a refused record changes nothing";
    // None of the refused calls opened a link.
    EXPECT_EQ(peer.Connections(), 0);
}

TEST_F(ChartStore, ARequestLostWithItsLinkIsSentAgainAfterTheReconnect)
{
    const qint64 d = RecentSunday();
    int answered = 0;
    // The peer counts requests and answers only from the second on.
    peer.OnRequest = [&](const BarHistoryPeer::Request &r) {
        // The first request is lost with its link.
        if (answered++ == 0)
            return std::vector<QByteArray>{};
        return std::vector<QByteArray>{BarHistoryPeer::Answer(r.record, {Bar(d)})};
    };
    ASSERT_TRUE(store->SetRequest(QStringLiteral("EURUSD"), 60, 5, -5));
    ASSERT_TRUE(store->RequestHistory());
    ASSERT_TRUE(peer.WaitForRequests(1));
    peer.DropClients();
    // The keep-alive re-opens the link within its 5-second interval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 1; }, 8000));
    // Two requests on two links: the original and the one sent again after reconnecting.
    EXPECT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(peer.Connections(), 2);
    EXPECT_EQ(store->Count(), 1);
}

TEST_F(ChartStore, NoServerNothingSentNothingRaised)
{
    // A free port has no listener, so the send fails and nothing is loaded.
    store->Port = testsupport::freePort();
    ASSERT_TRUE(store->SetRequest(QStringLiteral("EURUSD"), 60, 5, -5));
    EXPECT_FALSE(store->RequestHistory());
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(store->Count(), 0);
}

// The connect wait keeps the event loop running: a handler may ask for another period
// or free the store meanwhile. The SOCKS4 handshake of the peer holds the wait open.
TEST_F(ChartStore, PeriodChangeDuringTheConnectWaitSendsTheNewRequestOnce)
{
    const qint64 d = RecentSunday();
    // The delayed SOCKS4 grant holds RequestHistory in its connect wait for 300 ms, and the timer
    // fires 50 ms in.
    peer.Socks4GrantDelayMs = 300;
    peer.AnswerWith({Bar(d)});
    store->ProxyType = TIPClientBase::fwSocks4;
    store->ProxyHost = QStringLiteral("127.0.0.1");
    store->ProxyPort = peer.Port();
    ASSERT_TRUE(store->SetRequest(QStringLiteral("EURUSD"), 1, 5, -5));
    bool nestedResult = true;
    QTimer::singleShot(50, [&] {
        ASSERT_TRUE(store->SetRequest(QStringLiteral("EURUSD"), 5, 5, -5));
        nestedResult = store->RequestHistory();
    });
    // The outer call, still waiting, sends a single request built from the period set by the
    // nested call.
    EXPECT_TRUE(store->RequestHistory());
    EXPECT_FALSE(nestedResult) << "the nested call leaves the sending to the waiting one";
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 1; }, 5000));
    QTest::qWait(100);
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0].period, 5);
    EXPECT_EQ(store->Period(), 5);
}

TEST_F(ChartStore, FreedDuringTheConnectWait)
{
    peer.Socks4GrantDelayMs = 300;
    store->ProxyType = TIPClientBase::fwSocks4;
    store->ProxyHost = QStringLiteral("127.0.0.1");
    store->ProxyPort = peer.Port();
    ASSERT_TRUE(store->SetRequest(QStringLiteral("EURUSD"), 1, 5, -5));
    // A raw pointer is kept because the timer frees the store while its own call is still running.
    TChartDataContainer *raw = store.get();
    QTimer::singleShot(50, [&] { store.reset(); });
    EXPECT_FALSE(raw->RequestHistory());
    EXPECT_EQ(store, nullptr);
    QTest::qWait(400); // the grant arrives for a link nobody owns any more
    EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(ChartStore, FreedByItsOwnHistoryHandler)
{
    const qint64 d = RecentSunday();
    peer.AnswerWith({Bar(d)});
    bool called = false;
    // The handler destroys the store from inside its own callback.
    store->OnHistoryLoaded = [&](TChartDataContainer *) {
        called = true;
        store.reset();
    };
    ASSERT_TRUE(store->SetRequest(QStringLiteral("EURUSD"), 60, 5, -5));
    ASSERT_TRUE(store->RequestHistory());
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 5000));
    // A further 50 ms of event processing after the handler must not touch the freed store.
    QTest::qWait(50);
    EXPECT_EQ(store, nullptr);
}

TEST_F(ChartStore, HoldsNoMoreBarsThanAnEngineSeriesTakes)
{
    const qint64 s = RecentSunday();
    std::vector<TBarRecord> bars;
    // kMaxBars plus 500 minute bars ending at s: the store keeps the newest kMaxBars, so bar 0 is
    // the 501st record, and a tick opening the next minute pushes out one more.
    const int total = TChartDataContainer::kMaxBars + 500;
    for (int i = 0; i < total; ++i)
        bars.push_back(Bar(s - qint64(total - 1 - i) * 60, 1 + i * 1e-6));
    ASSERT_TRUE(Load(1, bars));
    ASSERT_EQ(store->Count(), TChartDataContainer::kMaxBars);
    EXPECT_EQ(store->Bar(0)->StartTime, bars[500].start) << "the oldest bars went";
    EXPECT_EQ(store->LastBar()->StartTime, quint32(s));

    store->ApplyTick(Tick("EURUSD", 2.5, 2.5002, s + 60));
    ASSERT_EQ(store->Count(), TChartDataContainer::kMaxBars);
    EXPECT_EQ(store->Bar(0)->StartTime, bars[501].start);
    EXPECT_EQ(store->LastBar()->StartTime, quint32(s + 60));
}

TEST_F(ChartStore, HandOverToAnEngine)
{
    // d is 09:30 on the recent Sunday; the 2000 minute bars end there.
    const qint64 d = RecentSunday() + 9 * 3600 + 30 * 60; // 09:30
    std::vector<TBarRecord> bars;
    for (int i = 0; i < 2000; ++i)
        bars.push_back({quint32(d - qint64(1999 - i) * 60), 1.0 + i, 0.5 + i, 2.0 + i, 1.5 + i, 0});
    ASSERT_TRUE(Load(1, bars));
    vantrel::formula::TGS engine;
    ASSERT_TRUE(LoadChartSeries(*store, engine));
    ASSERT_EQ(engine.BarCount(), 1500) << "a chart takes the newest 1500 bars";
    auto last = [&](const char *name) {
        const vantrel::formula::Tbian *v = engine.FindVar(name);
        // A missing variable gives -1 so the comparison fails instead of crashing.
        return v ? v->Values[size_t(v->Count - 1)] : -1.0;
    };
    auto first = [&](const char *name) { return engine.FindVar(name)->Values[0]; };
    const TCivil civil = CivilOf(d);
    EXPECT_EQ(last("date"), civil.year * 10000 + civil.month * 100 + civil.day);
    EXPECT_EQ(last("time"), 930);
    EXPECT_EQ(first("open"), 501);
    EXPECT_EQ((std::vector<double>{last("open"), last("high"), last("low"), last("close")}),
              (std::vector<double>{2000, 2001, 1999.5, 2000.5}));

    // A tick in the last bar replaces high, low and close; one in the next bar appends.
    store->OnBarUpdate = [&](TChartDataContainer *s, const TTickRecord &, bool isNew, TChartData *bar) {
        ASSERT_TRUE(UpdateChartSeries(*s, engine, *bar, isNew));
    };
    // Ten seconds in, the tick stays in the 09:30 bar: high and close become 2002, open and low
    // stay.
    store->ApplyTick(Tick("EURUSD", 2002, 2002.5, d + 10));
    EXPECT_EQ(engine.BarCount(), 1500);
    EXPECT_EQ((std::vector<double>{last("open"), last("high"), last("low"), last("close")}),
              (std::vector<double>{2000, 2002, 1999.5, 2002}));
    // A minute later the tick opens bar 1501 at 09:31 with all prices 2003.
    store->ApplyTick(Tick("EURUSD", 2003, 2003.5, d + 60));
    EXPECT_EQ(engine.BarCount(), 1501);
    EXPECT_EQ(last("time"), 931);
    EXPECT_EQ((std::vector<double>{last("open"), last("high"), last("low"), last("close")}),
              (std::vector<double>{2003, 2003, 2003, 2003}));

    // An engine whose series are full is loaded again, so its last value stays the last bar.
    std::vector<double> filler(vantrel::formula::kMaxInputValues - engine.BarCount(), 1.0);
    for (const char *name : TChartSeries::kNames)
        ASSERT_TRUE(engine.SetSeries(name, filler.data(), int(filler.size())));
    ASSERT_EQ(engine.BarCount(), vantrel::formula::kMaxInputValues);
    // With the series full the engine is loaded again from the store, back to its newest 1500
    // bars, now ending at 09:32 with close 2004.
    store->ApplyTick(Tick("EURUSD", 2004, 2004.5, d + 120));
    EXPECT_EQ(engine.BarCount(), 1500);
    EXPECT_EQ(last("close"), 2004);
    EXPECT_EQ(last("time"), 932);
}

// Loading an engine again replaces its bars in place: the formula's next run covers every
// bar, also when a tick was written to the engine since its last run.
TEST_F(ChartStore, AnEngineLoadedAgainRunsOverEveryBar)
{
    const qint64 d = RecentSunday() + 9 * 3600 + 30 * 60; // 09:30
    // 300 minute bars ending at d with close base+0.5+i, so base 50 gives a first close of 50.5.
    const auto barsFrom = [&](double base) {
        std::vector<TBarRecord> bars;
        for (int i = 0; i < 300; ++i)
            bars.push_back({quint32(d - qint64(299 - i) * 60), base + i, base - 0.5 + i, base + 1 + i, base + 0.5 + i, 0});
        return bars;
    };
    ASSERT_TRUE(Load(1, barsFrom(1.0)));
    vantrel::formula::TGS engine;
    ASSERT_TRUE(LoadChartSeries(*store, engine));
    ASSERT_TRUE(engine.SetFormula("M:MA(CLOSE,3)"));
    store->OnBarUpdate = [&](TChartDataContainer *s, const TTickRecord &, bool isNew, TChartData *bar) {
        ASSERT_TRUE(UpdateChartSeries(*s, engine, *bar, isNew));
    };
    // The tick is written into the engine through the update handler before the history is
    // replaced and the engine loaded again.
    store->ApplyTick(Tick("EURUSD", 300.25, 300.75, d + 10));
    ASSERT_TRUE(Load(1, barsFrom(50.0)));
    ASSERT_TRUE(LoadChartSeries(*store, engine));
    engine.Run();
    // An engine loaded only once with the second history gives the values the reloaded engine must
    // match bar by bar.
    vantrel::formula::TGS fresh;
    ASSERT_TRUE(LoadChartSeries(*store, fresh));
    ASSERT_TRUE(fresh.SetFormula("M:MA(CLOSE,3)"));
    const vantrel::formula::Tbian *m = engine.FindVar("m"), *expected = fresh.FindVar("m");
    ASSERT_TRUE(m && expected);
    ASSERT_EQ(m->Count, expected->Count);
    ASSERT_EQ(fresh.FindVar("close")->Values[0], 50.5) << "the store holds the second history";
    for (int i = 0; i < m->Count; ++i)
        ASSERT_EQ(m->Values[size_t(i)], expected->Values[size_t(i)]) << "bar " << i;
}

} // namespace
