// Runs over the newest bars alone: after ticks (the newest bar's prices replaced, bars
// appended) an engine that recomputes only the changed bars holds exactly what an engine
// running the same formula over all bars holds; every other change runs over all bars.

#include "FormulaEngine.h"
#include "Indicators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::formula {
namespace {

const std::string kDataDir = std::string(VANTREL_SOURCE_DIR) + "/data/";

// Bars from a fixed linear congruential walk, so every platform sees the same numbers.
struct Bars {
    std::vector<double> date, time, open, high, low, close, vol;
    uint64_t state = 0x9E3779B97F4A7C15ULL;

    double Next() // uniform in [0, 1)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) / double(1ULL << 53);
    }
    std::vector<double> *Series(const std::string &name)
    {
        if (name == "date") return &date;
        if (name == "time") return &time;
        if (name == "open") return &open;
        if (name == "high") return &high;
        if (name == "low") return &low;
        if (name == "close") return &close;
        return &vol;
    }
    static const std::vector<std::string> &Names()
    {
        static const std::vector<std::string> names = {"date", "time", "open", "high", "low", "close", "vol"};
        return names;
    }
    void Append()
    {
        const int i = int(close.size());
        const double last = close.empty() ? 1.0850 : close.back();
        const double o = last, c = o * (1 + (Next() - 0.5) * 0.004);
        date.push_back(20240101 + (i / 24) % 28);
        time.push_back((i % 24) * 100);
        open.push_back(o);
        high.push_back(std::max(o, c) + Next() * 0.001);
        low.push_back(std::min(o, c) - Next() * 0.001);
        close.push_back(c);
        vol.push_back(std::floor(Next() * 2000));
    }
    // A tick inside the newest bar: a new close, the high and low widened to it.
    void Tick()
    {
        const double c = close.back() * (1 + (Next() - 0.5) * 0.002);
        close.back() = c;
        high.back() = std::max(high.back(), c);
        low.back() = std::min(low.back(), c);
    }
    void FeedInto(TGS &engine) const
    {
        Bars &self = const_cast<Bars &>(*this);
        for (const std::string &name : Names()) {
            const std::vector<double> &v = *self.Series(name);
            ASSERT_TRUE(engine.SetSeries(name, v.data(), int(v.size())));
        }
    }
};

Bars MakeBars(int n)
{
    Bars b;
    for (int i = 0; i < n; ++i) b.Append();
    return b;
}

// What a delivery does to the engine's series, mirrored in Bars.
enum class Change { Tick, Append, TickThenAppend, AppendTwo };

void Deliver(Change change, Bars &bars, TGS &engine)
{
    const auto tick = [&] {
        bars.Tick();
        for (const char *name : {"high", "low", "close"}) engine.PutValue(name, false, bars.Series(name)->back());
    };
    const auto append = [&] {
        bars.Append();
        for (const std::string &name : Bars::Names()) engine.PutValue(name, true, bars.Series(name)->back());
    };
    switch (change) {
    case Change::Tick: tick(); break;
    case Change::Append: append(); break;
    case Change::TickThenAppend: tick(); append(); break;
    case Change::AppendTwo: append(); append(); break;
    }
}

bool SameBits(double a, double b)
{
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every work variable, the drawing list and the constant table of two engines.
void ExpectSameResults(TGS &incremental, TGS &full, const std::string &what)
{
    ASSERT_EQ(incremental.LastRunResult(), full.LastRunResult()) << what;
    EXPECT_EQ(incremental.DrawingList().ToVector(), full.DrawingList().ToVector()) << what;
    EXPECT_EQ(incremental.Constants().ToVector(), full.Constants().ToVector()) << what;
    EXPECT_EQ(incremental.Steps(), full.Steps()) << what;
    const auto vars = incremental.WorkVariables();
    ASSERT_EQ(vars.size(), full.WorkVariables().size()) << what;
    for (const Tbian *v : vars) {
        const Tbian *w = full.FindVar(v->Name);
        ASSERT_NE(w, nullptr) << what << ": " << v->Name;
        ASSERT_EQ(v->Count, w->Count) << what << ": " << v->Name;
        for (int i = 0; i < v->Count; ++i)
            ASSERT_TRUE(SameBits(v->Values[size_t(i)], w->Values[size_t(i)]))
                << what << ": " << v->Name << " bar " << i << ": " << v->Values[size_t(i)] << " against "
                << w->Values[size_t(i)];
    }
}

enum class Path { Tail, Full, Either };

struct FormulaCase {
    std::string name, text;
    Path path;
};

std::vector<FormulaCase> Cases()
{
    std::vector<FormulaCase> cases = {
        {"operators and running kernels",
         "A:=C-REF(C,1);B:IF(A>0,A,0);S:SUM(B,0);E:EMA(C,5);M:SMA(C,7,2);R:HHV(H,12)-LLV(L,12);"
         "N:COUNT(C>O,10);BL:BARSLAST(CROSS(C,MA(C,5)));X:MAX(ABS(A),MIN(H-L,1))*2;Y:-X+SUM(C,9)/9;"
         "O1:MA(C,1)+SUM(O,1)",
         Path::Tail},
        {"recursive and counting kernels",
         "D:DMA(C,0.3);BS:BARSSINCE(C>REF(C,3));LC:BARSLASTCOUNT(C>O);EV:EVERY(C>=O,3);SB:SUMBARS(V,5000);"
         "BC:BARSCOUNT(C);R:REF(C,20);Q:HHV(C,0);W:LLV(L,1000);T:SUM(C,1000);P:MA(C,1000);E2:EMA(EMA(C,3),1000);"
         "N0:COUNT(C>REF(C,1),0);BL:BARSLAST(C>REF(HHV(C,5),1))",
         Path::Tail},
        {"logic and elementwise maths",
         "K:=(C>O)&(V>1000)|NOT(C<REF(C,1));Z:K*C^2/SQRT(H-L+1);G:INTPART(C*100)/100;"
         "F:FLOOR(C)+CEILING(O)+SGN(C-O);T2:BETWEEN(C,L,H);TN:SIN(C)+COS(O)+ATAN(H)+LN(C)+LOG(H)+EXP(L-O);"
         "P2:POW(C,2)-MOD(V,7);CR:CROSS(MA(C,3),MA(C,8));COPY:=C;NEG:-COPY;80,COLORGRAY;STICKLINE(CR,H,L,2,0)",
         Path::Tail},
        {"parameters as constants",
         "N1:=INPUT(1,100,6,6);N2:=8;COL:=RGB(10,20,30);A:MA(C,N1);B:EMA(C,N2);D:REF(A,N1/2+1)", Path::Tail},
        {"date and time series",
         "YR:=YEAR;W:WEEK*100+DAY+MONTH;F:FROMOPEN;MM:MA(MINUTE+HOUR,3);DD:DATETODAY-REF(DATETODAY,1)", Path::Tail},
        // The bar count passes a window's length: the earlier bars were running extremes.
        {"windows passing the bar count", "H1:HHV(H,302);L1:LLV(L,303);M1:MA(C,302);S1:SUM(C,304)", Path::Either},
        {"forward-looking and past-rewriting functions",
         "Z:FILTER(C>O,3);B:BACKSET(C>REF(C,1),2);X:XMA(C,5);M:MA(C,5)", Path::Full},
        {"the newest bar as a constant", "K:=CONST(C);Y:C-K;M:MA(Y,3)", Path::Full},
        {"a reference to later bars", "R:REF(C,-2);M:MA(C,4)", Path::Full},
        {"statistics", "S:STD(C,10);M:MA(C,10)+S", Path::Full},
        {"a name written twice", "X:=C;X:=MA(X,3);Y:X*2", Path::Full},
        // Temporaries read at earlier bars (windows, CROSS, recursive kernels) and ones
        // recursive kernels write, between steps whose temporaries share their series.
        {"temporaries read at earlier bars",
         "P:(H-L)*2;R:REF(C*3,1)+MA(O*3,4)*(H-L);X:CROSS(C*2,O*2)+EMA(C-O,5)+SMA(H-L,4,1);"
         "Y:EMA(O,5)+(C*3)*EMA(H,4)-HHV(C-L,6);Z:EMA(C,5)*3+SMA(C,5,1)*2+COUNT(C>O,3)/2+DMA(H-L,0.4);"
         "W:BARSLAST(CROSS(C+O,H+L))+SUM(ABS(C-O),5)+LLV(L*2,3)",
         Path::Tail},
        {"temporaries shared along the newest bars",
         "P:(H-L)*2;A:REF(C,1)*3+ABS(C-O);B:HHV(H,5)-LLV(L,5)+(H+L)/2;Q:MAX(C-O,0)/(H-L+1);"
         "R:HHV(H,0)-LLV(L,0)+REF(C-O,2)",
         Path::Tail},
        // Recursive kernels whose results share series with later temporaries.
        {"recursive results in shared series",
         "P:(H-L)*2;A:EMA(C,5)*2+SMA(O,4,1);B:(H+L)*EMA(O,3)-EMA(H,6);"
         "E:BARSLAST(C>O)+BARSSINCE(C>O)*2+BARSLASTCOUNT(C>O)-1;D:DMA(C,0.3)-COUNT(C>O,4)+(O-L)*(H-C)",
         Path::Tail},
        // An EMA moves the run's first bar back while C*3 waits to be read.
        {"a temporary read after an EMA", "P:(H-L)*2;Y:EMA(O,5)+(C*3)*EMA(H,4);Q:(O-L)*(H-C)", Path::Tail},
        // The window passes the bar count in every run: the running extreme would need the
        // bar before, which another temporary's values may hold.
        {"a shared running extreme", "N1:=INPUT(1,500,400,400);P:(H-L)*2;W:HHV(H,N1)-C;U:(O+C)*2", Path::Full},
    };
    TIndicators library;
    std::string error;
    EXPECT_TRUE(library.LoadStore(kDataDir + "Chart.ind", &error)) << error;
    for (int i = 0; i < library.Count(); ++i) {
        const TIndicator &ind = library.Item(i);
        const bool full = ind.SName == "BOLL" || ind.SName == "CCI" || ind.SName == "SAR";
        cases.push_back({ind.SName, ind.EngineText(), full ? Path::Full : Path::Tail});
    }
    EXPECT_GE(cases.size(), 20u);
    return cases;
}

// For every formula: ticks and new bars delivered to one engine run after each delivery,
// against a fresh engine given the same bars; the path each run took is as expected.
TEST(IncrementalRun, EqualsARunOverAllBarsAfterEveryDelivery)
{
    const std::vector<Change> deliveries = {Change::Tick,   Change::Tick,      Change::Tick,
                                            Change::Append, Change::Tick,      Change::AppendTwo,
                                            Change::Tick,   Change::TickThenAppend, Change::Append,
                                            Change::Append, Change::Tick,      Change::AppendTwo};
    for (const FormulaCase &k : Cases()) {
        SCOPED_TRACE(k.name);
        Bars bars = MakeBars(300);
        TGS incremental;
        bars.FeedInto(incremental);
        ASSERT_TRUE(incremental.SetFormula(k.text)) << incremental.LastError();
        ASSERT_EQ(incremental.LastRunResult(), int(incremental.Steps().size())) << incremental.LastError();
        EXPECT_EQ(incremental.LastRunFrom(), 0);
        for (size_t d = 0; d < deliveries.size(); ++d) {
            const std::string what = k.name + ", delivery " + std::to_string(d + 1);
            const int before = incremental.BarCount();
            Deliver(deliveries[d], bars, incremental);
            incremental.Run();
            TGS full;
            bars.FeedInto(full);
            ASSERT_TRUE(full.SetFormula(k.text));
            ExpectSameResults(incremental, full, what);
            if (HasFatalFailure()) return;
            const int from = incremental.LastRunFrom();
            if (k.path == Path::Full) {
                EXPECT_EQ(from, 0) << what;
            }
            if (k.path == Path::Tail) {
                // The first changed bar, or a few bars before it: an EMA redoes its step of
                // four bars and the steps after it start there too.
                const int changed = deliveries[d] == Change::Append || deliveries[d] == Change::AppendTwo ? before : before - 1;
                EXPECT_GT(from, 0) << what;
                EXPECT_LE(from, changed) << what;
                EXPECT_GE(from, changed - 16) << what;
            }
        }
    }
}

// In formulas that run over the newest bars, the compiler's temporaries that a step
// reads at earlier bars (windows, CROSS, EMA, COUNT), that a running extreme writes, or
// that are read after an EMA (it moves the run's first bar back) keep a series of their
// own, with their own values at every bar; the others share. Each formula starts
// with a temporary whose series is free after its line, so a temporary that shares takes
// it and leaves no series of its own name.
TEST(IncrementalRun, TemporariesReadAtEarlierBarsKeepTheirSeries)
{
    const struct {
        const char *line, *temporary;
        bool own;
    } cases[] = {
        {"Y:REF(C*3,1)", "C*3", true},
        {"Y:MA(C*3,4)", "C*3", true},
        {"Y:SUM(C*3,4)", "C*3", true},
        {"Y:HHV(C*3,4)", "C*3", true},
        {"Y:CROSS(C*3,O)", "C*3", true},
        {"Y:EMA(C*3,5)", "C*3", true},
        {"Y:COUNT(C>O,5)", "C>O", true},
        {"Y:MA(EMA(C,5),3)", "EMA(C,5)", true},
        {"Y:HHV(C,0)*3", "HHV(C,0)", true},
        {"Y:EMA(O,5)+(C*3)*EMA(H,4)", "C*3", true},
        {"Y:C*3+1", "C*3", false},
        {"Y:ABS(C*3)", "C*3", false},
        {"Y:MAX(C*3,O)", "C*3", false},
        {"Y:REF(C,1)*3", "REF(C,1)", false},
        {"Y:HHV(C,5)*3", "HHV(C,5)", false},
        {"Y:LLV(L,7)-C", "LLV(L,7)", false},
        // SMA and DMA read their series at the bars they compute alone; a recursive
        // kernel's shared result keeps the values it continues from aside.
        {"Y:SMA(C*3,5,1)", "C*3", false},
        {"Y:DMA(C*3,0.5)", "C*3", false},
        {"Y:EMA(C,5)*3", "EMA(C,5)", false},
        {"Y:SMA(C,5,1)*3", "SMA(C,5,1)", false},
        {"Y:DMA(C,0.5)*3", "DMA(C,0.5)", false},
        {"Y:COUNT(C>O,5)*3", "COUNT(@_0_2,5)", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.line);
        Bars bars = MakeBars(300);
        TGS engine;
        bars.FeedInto(engine);
        ASSERT_TRUE(engine.SetFormula(std::string("P:(H-L)*2;") + k.line)) << engine.LastError();
        for (Change change : {Change::Tick, Change::Append, Change::Tick}) {
            Deliver(change, bars, engine);
            engine.Run();
        }
        ASSERT_GT(engine.LastRunFrom(), 0) << "the formula runs over the newest bars";
        std::string name;
        for (const std::string &step : engine.Steps())
            if (const size_t at = step.find(":="); at != std::string::npos && step.substr(at + 2) == k.temporary)
                name = step.substr(0, at);
        ASSERT_EQ(name.rfind("@_", 0), 0u) << "no temporary computes " << k.temporary;
        const Tbian *series = engine.FindVar(name);
        if (!k.own) {
            EXPECT_EQ(series, nullptr) << name << " should share a series";
            continue;
        }
        ASSERT_NE(series, nullptr) << name << " should keep its series";
        TGS reference;
        bars.FeedInto(reference);
        ASSERT_TRUE(reference.SetFormula(std::string("R:") + k.temporary)) << reference.LastError();
        const Tbian *expected = reference.FindVar("r");
        ASSERT_NE(expected, nullptr);
        ASSERT_EQ(series->Count, expected->Count);
        for (int i = 0; i < series->Count; ++i)
            ASSERT_TRUE(SameBits(series->Values[size_t(i)], expected->Values[size_t(i)])) << name << " bar " << i;
    }
}

// A value written into an early bar of a result between runs stays after a run over the
// newest bars and is computed anew by a run over all bars: what happened since the last
// run decides which.
TEST(IncrementalRun, OnlyChangesOfTheNewestBarsRunOverThemAlone)
{
    const std::string text = "M:MA(C,5);E:SMA(M,3,1)";
    constexpr double kPoison = 12345.0;
    const struct {
        const char *what;
        std::function<void(TGS &, Bars &)> change;
        int from; // expected LastRunFrom; 0: over all bars
    } cases[] = {
        {"newest close replaced", [](TGS &e, Bars &b) { b.Tick(); e.PutValue("close", false, b.close.back()); }, 299},
        {"a bar appended", [](TGS &e, Bars &b) { Deliver(Change::Append, b, e); }, 300},
        {"replaced, then appended", [](TGS &e, Bars &b) { Deliver(Change::TickThenAppend, b, e); }, 299},
        {"nothing", [](TGS &, Bars &) {}, 0},
        {"a series set anew",
         [](TGS &e, Bars &b) {
             e.FindVar("close")->Count = 0;
             e.SetSeries("close", b.close.data(), int(b.close.size()));
         },
         0},
        {"a tick, then a series set anew with no values (its values written in place)",
         [](TGS &e, Bars &b) {
             Deliver(Change::Tick, b, e);
             e.SetSeries("open", nullptr, 0);
         },
         0},
        {"a series shortened, then its newest value replaced",
         [](TGS &e, Bars &b) {
             for (const std::string &name : Bars::Names()) {
                 b.Series(name)->pop_back();
                 e.FindVar(name)->Count -= 1;
             }
             b.Tick();
             e.PutValue("close", false, b.close.back());
         },
         0},
        {"only one series appended to",
         [](TGS &e, Bars &b) {
             b.close.push_back(b.close.back());
             e.PutValue("close", true, b.close.back());
         },
         0},
        {"the whole series cleared and loaded", [](TGS &e, Bars &b) { e.Clear(); b.FeedInto(e); }, 0},
        {"host data given", [](TGS &e, Bars &) { e.SetHostData(nullptr, nullptr, nullptr); }, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Bars bars = MakeBars(300);
        TGS engine;
        bars.FeedInto(engine);
        ASSERT_TRUE(engine.SetFormula(text));
        engine.GetVar("m")->Values[10] = kPoison;
        engine.GetVar("e")->Values[10] = kPoison;
        k.change(engine, bars);
        engine.Run();
        EXPECT_EQ(engine.LastRunFrom(), k.from);
        TGS full;
        bars.FeedInto(full);
        ASSERT_TRUE(full.SetFormula(text));
        for (const char *name : {"m", "e"}) {
            const Tbian *v = engine.GetVar(name);
            const Tbian *w = full.GetVar(name);
            ASSERT_EQ(v->Count, w->Count) << name;
            if (k.from > 0) {
                EXPECT_EQ(v->Values[10], kPoison) << name << ": bar 10 was written";
            }
            for (int i = 0; i < v->Count; ++i) {
                if (k.from > 0 && i == 10) continue;
                ASSERT_TRUE(SameBits(v->Values[size_t(i)], w->Values[size_t(i)])) << name << " bar " << i;
            }
        }
    }
}

// The chart's panes read the price pane's series: a tick written through one engine
// lets every engine sharing the series run over the newest bars, each from its own last
// run; a formula set anew runs over all bars.
TEST(IncrementalRun, EnginesSharingTheSeriesEachTrackTheirOwnLastRun)
{
    Bars bars = MakeBars(200);
    TGS prices;
    bars.FeedInto(prices);
    TGS pane(&prices), other(&prices);
    ASSERT_TRUE(pane.SetFormula("DIF:EMA(CLOSE,12)-EMA(CLOSE,26);DEA:EMA(DIF,9);MACD:=(DIF-DEA)*2"));
    ASSERT_TRUE(other.SetFormula("R:SUM(C,0);K:COUNT(C>O,0)"));
    Deliver(Change::Tick, bars, prices);
    pane.Run();
    EXPECT_GT(pane.LastRunFrom(), 190);
    Deliver(Change::AppendTwo, bars, prices); // `other` has not run since the tick
    other.Run();
    EXPECT_EQ(other.LastRunFrom(), 199);
    pane.Run();
    EXPECT_GE(pane.LastRunFrom(), 197);
    EXPECT_LE(pane.LastRunFrom(), 200);
    ASSERT_TRUE(pane.SetFormula("DIF:EMA(CLOSE,12)-EMA(CLOSE,26);DEA:EMA(DIF,9);MACD:=(DIF-DEA)*2"));
    EXPECT_EQ(pane.LastRunFrom(), 0);
    for (TGS *e : {&pane, &other}) {
        TGS full;
        bars.FeedInto(full);
        ASSERT_TRUE(full.SetFormula(e->Source()));
        ExpectSameResults(*e, full, e->Source());
    }
}

// Bars of another walk than MakeBars gives: series loaded anew hold other numbers.
Bars OtherBars(int n)
{
    Bars b;
    b.state = 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < n; ++i) b.Append();
    return b;
}

// Each step keeps what its names stand for between runs while the engine's variables
// stay the same: when series or work variables are created, freed or set anew between
// runs over the newest bars, the next runs still equal a fresh engine's run over all bars.
TEST(IncrementalRun, NamesFollowVariablesCreatedOrFreedBetweenRuns)
{
    const std::string kText = "A:=C-REF(C,1);M:MA(A,5);E:EMA(M,3);H2:HHV(H,4)-L;N:=5;S:SUM(C,N)";
    const auto zSeries = [](TGS &e) { // a work variable the host writes itself
        Tbian *z = e.NewVar("z", e.BarCount());
        for (int i = 0; i < z->Count; ++i) z->Values[size_t(i)] = 0.5 * i;
    };
    const struct {
        const char *what;
        std::string text;
        std::function<void(TGS &prices, TGS &pane, Bars &)> change;
        std::function<void(TGS &, const Bars &)> same; // gives a fresh engine what the change gave the host's side
    } cases[] = {
        {"a formula set anew, its names in another order",
         kText,
         [](TGS &, TGS &pane, Bars &) { ASSERT_TRUE(pane.SetFormula("M:=MA(C,3);A:M*2-REF(M,1);E:EMA(A,4);N:=7")); },
         nullptr},
        {"the work variables cleared and the formula set again",
         kText,
         [&](TGS &, TGS &pane, Bars &) {
             pane.ClearWork();
             ASSERT_TRUE(pane.SetFormula(kText));
         },
         nullptr},
        {"the series cleared and loaded with other bars",
         kText,
         [](TGS &prices, TGS &, Bars &b) {
             b = OtherBars(260);
             prices.Clear();
             b.FeedInto(prices);
         },
         nullptr},
        {"the pane cleared (series and work variables), the series loaded again",
         kText,
         [](TGS &prices, TGS &pane, Bars &b) {
             b = OtherBars(280);
             pane.Clear();
             b.FeedInto(prices);
         },
         nullptr},
        {"a series added for a name that stood for nothing",
         "A:AMOUNT*2;M:MA(AMOUNT,3);E:EMA(C,4)",
         [](TGS &prices, TGS &, Bars &b) { prices.SetSeries("amount", b.vol.data(), int(b.vol.size())); },
         [](TGS &e, const Bars &b) { e.SetSeries("amount", b.vol.data(), int(b.vol.size())); }},
        {"a series added for a name that stood for another one",
         "M:MA(H,3);S:H-L;X:MAX(H,C)",
         [](TGS &prices, TGS &, Bars &b) { prices.SetSeries("h", b.vol.data(), int(b.vol.size())); },
         [](TGS &e, const Bars &b) { e.SetSeries("h", b.vol.data(), int(b.vol.size())); }},
        {"a work variable the host creates for a name that stood for nothing",
         "Y:Z+1;W:MA(Y,2);U:MAX(Z,-Z)",
         [&](TGS &, TGS &pane, Bars &) { zSeries(pane); },
         [&](TGS &e, const Bars &) { zSeries(e); }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Bars bars = MakeBars(300);
        TGS prices;
        bars.FeedInto(prices);
        TGS pane(&prices);
        ASSERT_TRUE(pane.SetFormula(k.text)) << pane.LastError();
        Deliver(Change::Tick, bars, prices);
        pane.Run();
        k.change(prices, pane, bars);
        if (HasFatalFailure()) return;
        for (int tick = 0; tick < 3; ++tick) { // ticks leave the added series (volumes) as they are
            Deliver(Change::Tick, bars, prices);
            pane.Run();
            TGS full;
            bars.FeedInto(full);
            ASSERT_TRUE(full.SetFormula(pane.Source()));
            if (k.same) {
                k.same(full, bars);
                full.Run();
            }
            EXPECT_EQ(pane.LastRunResult(), int(pane.Steps().size())) << pane.LastError();
            ExpectSameResults(pane, full, k.what);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(pane.LastRunFrom(), 0) << "the last run went over the newest bars";
    }
}

} // namespace
} // namespace vantrel::formula
