// The indicator library delivered in data/: its contents, and every indicator compiling
// and running over bars of several shapes.

#include "FormulaEngine.h"
#include "FormulaText.h"
#include "Indicators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <map>
#include <random>
#include <set>

namespace vantrel::formula {
namespace {

const std::string kDataDir = std::string(VANTREL_SOURCE_DIR) + "/data/";

struct Bars {
    std::vector<double> date, time, open, high, low, close;
    void Add(double o, double h, double l, double c)
    {
        const int i = int(close.size());
        date.push_back(20240101 + (i / 24) % 28);
        time.push_back((i % 24) * 100);
        open.push_back(o);
        high.push_back(h);
        low.push_back(l);
        close.push_back(c);
    }
    void FeedInto(TGS &engine) const
    {
        const std::pair<const char *, const std::vector<double> *> series[] = {
            {"date", &date}, {"time", &time}, {"open", &open}, {"high", &high}, {"low", &low}, {"close", &close}};
        for (const auto &[name, values] : series) ASSERT_TRUE(engine.SetSeries(name, values->data(), int(values->size())));
    }
};

Bars RandomWalk(int count)
{
    Bars b;
    std::mt19937 rng(7);
    std::normal_distribution<double> step(0, 0.0008);
    double price = 1.0850;
    for (int i = 0; i < count; ++i) {
        const double open = price;
        price *= std::exp(step(rng));
        const double wick = std::abs(step(rng)) * price;
        b.Add(open, std::max(open, price) + wick, std::min(open, price) - wick, price);
    }
    return b;
}

Bars Flat(int count)
{
    Bars b;
    for (int i = 0; i < count; ++i) b.Add(1.5, 1.5, 1.5, 1.5);
    return b;
}

class DefaultLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(library.LoadStore(kDataDir + "Chart.ind", &error)) << error;
        ASSERT_GT(library.Count(), 0);
    }

    // Runs a formula text over bars; fails the test on any message or run error.
    static void ExpectRuns(TGS &engine, const std::string &what, const std::string &text)
    {
        std::vector<std::string> messages;
        engine.SetMessageFn([&](const std::string &m) { messages.push_back(m); });
        ASSERT_TRUE(engine.SetFormula(text)) << what << ": " << engine.LastError();
        EXPECT_EQ(engine.LastRunResult(), int(engine.Steps().size())) << what << ": " << engine.LastError();
        for (const auto &m : messages) ADD_FAILURE() << what << ": " << m;
    }

    TIndicators library;
};

TEST_F(DefaultLibraryTest, HoldsTheCommonIndicatorsAndEveryGroup)
{
    for (const char *name : {"BOLL", "DMI", "KDJ", "W&R", "BIAS", "MACD", "CCI", "CR", "MA", "RSI", "ROC", "PSY"})
        EXPECT_NE(library.Find(name), nullptr) << name;
    const std::set<std::string> groups = {"趋向类指标", "反趋向类指标", "能量类指标", "压力支撑指标", "其他指标"};
    std::map<std::string, int> members;
    std::set<std::string> names;
    for (int i = 0; i < library.Count(); ++i) {
        const TIndicator &ind = library.Item(i);
        SCOPED_TRACE(ind.SName);
        EXPECT_TRUE(groups.count(ind.GroupName)) << ind.GroupName;
        ++members[ind.GroupName];
        EXPECT_TRUE(names.insert(ToUpperAscii(ind.SName)).second) << "names are unique";
        EXPECT_EQ(ind.SName, ToUpperAscii(ind.SName)) << "the chart keeps names in upper case";
        EXPECT_FALSE(ind.STitle.empty());
        EXPECT_FALSE(ind.Remark.empty());
        EXPECT_EQ(ind.Remark.front(), '*');
        EXPECT_EQ(ind.SProgram.find("TECH"), std::string::npos);
        for (const TIndPara &p : ind.Parameters) {
            SCOPED_TRACE(p.SName);
            const auto low = ParseIntegerLiteral(p.VRangeS), high = ParseIntegerLiteral(p.VRangeE),
                       def = ParseIntegerLiteral(p.VDefault);
            ASSERT_TRUE(low && high && def);
            EXPECT_LE(*low, *def);
            EXPECT_LE(*def, *high);
            EXPECT_GE(*low, 1);
            EXPECT_EQ(p.Value, p.VDefault);
        }
    }
    for (const auto &g : groups) EXPECT_GE(members[g], 1) << g;
}

TEST_F(DefaultLibraryTest, EveryIndicatorRunsOverBarsOfEveryShape)
{
    const std::pair<const char *, Bars> shapes[] = {
        {"random walk", RandomWalk(600)}, {"flat prices", Flat(80)}, {"one bar", RandomWalk(1)}, {"three bars", RandomWalk(3)}};
    for (const auto &[shape, bars] : shapes) {
        for (int i = 0; i < library.Count(); ++i) {
            const TIndicator &ind = library.Item(i);
            const std::string what = ind.SName + " over " + shape;
            TGS engine;
            bars.FeedInto(engine);
            ExpectRuns(engine, what, ind.EngineText());
            EXPECT_FALSE(engine.DrawingList().ToVector().empty()) << what << " draws something";
            for (const Tbian *v : engine.WorkVariables())
                for (int k = 0; k < v->Count; ++k)
                    ASSERT_TRUE(std::isfinite(v->Values[size_t(k)])) << what << ": " << v->Name << " bar " << k;
            EXPECT_EQ(ToUpperAscii(engine.TechName()), ind.SName) << what;

            // The whole definition text (with its group, window and note lines) runs too.
            TGS full;
            bars.FeedInto(full);
            ExpectRuns(full, what + " (full text)", ind.FullText());
        }
    }
}

// The price pane compiles all its indicators as one text: their parameter and line names
// must not collide, so each gives the same lines as on its own.
TEST_F(DefaultLibraryTest, PricePaneIndicatorsCombineWithoutClashes)
{
    const Bars bars = RandomWalk(300);
    std::string combined;
    std::map<std::string, std::vector<double>> alone;
    for (int i = 0; i < library.Count(); ++i) {
        const TIndicator &ind = library.Item(i);
        if (!ind.MainWin) continue;
        combined += ind.EngineText();
        TGS engine;
        bars.FeedInto(engine);
        ExpectRuns(engine, ind.SName, ind.EngineText());
        for (const Tbian *v : engine.WorkVariables()) {
            if (v->Name.front() == '@') continue; // hidden steps
            EXPECT_FALSE(alone.count(v->Name)) << ind.SName << " reuses the name " << v->Name;
            alone[v->Name].assign(v->Values.begin(), v->Values.begin() + v->Count);
        }
    }
    ASSERT_GE(alone.size(), 3u);
    TGS engine;
    bars.FeedInto(engine);
    ExpectRuns(engine, "price pane", combined);
    for (const auto &[name, values] : alone) {
        Tbian *v = engine.GetVar(name);
        ASSERT_NE(v, nullptr) << name;
        ASSERT_EQ(v->Count, int(values.size()));
        for (size_t k = 0; k < values.size(); ++k) ASSERT_DOUBLE_EQ(v->Values[k], values[k]) << name << " bar " << k;
    }
}

// Runs one library indicator over bars with some parameters changed; the engine keeps the
// results.
std::unique_ptr<TGS> RunIndicator(const TIndicators &library, const std::string &name, const Bars &bars,
                                  const std::map<std::string, std::string> &params = {})
{
    const TIndicator *found = library.Find(name);
    EXPECT_NE(found, nullptr) << name;
    if (!found) return nullptr;
    TIndicator ind = *found;
    for (TIndPara &p : ind.Parameters)
        if (auto it = params.find(p.SName); it != params.end()) p.Value = it->second;
    auto engine = std::make_unique<TGS>();
    bars.FeedInto(*engine);
    EXPECT_TRUE(engine->SetFormula(ind.EngineText())) << name << ": " << engine->LastError();
    EXPECT_EQ(engine->LastRunResult(), int(engine->Steps().size())) << name << ": " << engine->LastError();
    return engine;
}

std::vector<double> ValuesOf(TGS &engine, const std::string &name)
{
    const Tbian *v = engine.GetVar(name);
    EXPECT_NE(v, nullptr) << name;
    return v ? std::vector<double>(v->Values.begin(), v->Values.begin() + v->Count) : std::vector<double>{};
}

// The output lines an engine draws (syline entries naming a variable).
std::vector<std::string> DrawnLines(TGS &engine)
{
    std::vector<std::string> names;
    for (const std::string &entry : engine.DrawingList().ToVector()) {
        if (entry.rfind("syline=", 0) != 0) continue;
        const std::string name = entry.substr(7, entry.find("::") - 7);
        if (engine.GetVar(name)) names.push_back(name);
    }
    return names;
}

// KDJ and W&R over prices near 1,500,000 against the textbook: RSV from the true highest
// high and lowest low of the last N bars, K and D its two moving averages.
TEST_F(DefaultLibraryTest, OscillatorsReadTheTrueRangeAtAnyPriceLevel)
{
    Bars bars;
    const Bars walk = RandomWalk(300);
    for (size_t i = 0; i < walk.close.size(); ++i)
        bars.Add(walk.open[i] * 1.4e6, walk.high[i] * 1.4e6, walk.low[i] * 1.4e6, walk.close[i] * 1.4e6);
    ASSERT_GT(*std::min_element(bars.low.begin(), bars.low.end()), 1.0e6);
    const int N = 9;
    auto kdj = RunIndicator(library, "KDJ", bars);
    auto wr = RunIndicator(library, "W&R", bars);
    ASSERT_TRUE(kdj && wr);
    const auto K = ValuesOf(*kdj, "k"), D = ValuesOf(*kdj, "d"), WR = ValuesOf(*wr, "wr1");
    double k = 0, d = 0;
    for (size_t i = 0; i < bars.close.size(); ++i) {
        const size_t from = i + 1 >= size_t(N) ? i + 1 - size_t(N) : 0;
        const double hh = *std::max_element(bars.high.begin() + long(from), bars.high.begin() + long(i) + 1);
        const double ll = *std::min_element(bars.low.begin() + long(from), bars.low.begin() + long(i) + 1);
        const double rsv = (bars.close[i] - ll) / (hh - ll) * 100;
        k = i == 0 ? rsv / 3 : (rsv + 2 * k) / 3;
        d = i == 0 ? k / 3 : (k + 2 * d) / 3;
        const double wr10 = [&] {
            const size_t f = i + 1 >= 10 ? i + 1 - 10 : 0;
            const double h10 = *std::max_element(bars.high.begin() + long(f), bars.high.begin() + long(i) + 1);
            const double l10 = *std::min_element(bars.low.begin() + long(f), bars.low.begin() + long(i) + 1);
            return 100 * (h10 - bars.close[i]) / (h10 - l10);
        }();
        ASSERT_NEAR(K[i], k, 1e-7) << "K bar " << i;
        ASSERT_NEAR(D[i], d, 1e-7) << "D bar " << i;
        ASSERT_NEAR(WR[i], wr10, 1e-7) << "WR1 bar " << i;
    }
}

// CR over seven bars with N = 5 and averages of 1, 2, 3 and 5 bars, worked out by hand:
// MID = previous bar's (H + L) / 2 (bar 0 its own); CR = sum of max(0, H - MID) over sum of
// max(0, MID - L), both over the last five bars, times 100; each average is moved forward
// by M / 2.5 + 1 bars (truncated: 1, 1, 2 and 3), its first value standing in before.
TEST_F(DefaultLibraryTest, CrDrawsItsAveragesMovedForward)
{
    Bars bars;
    const double hl[][2] = {{11, 9}, {12, 10}, {13, 11}, {12, 10}, {11, 9}, {12, 10}, {14, 12}};
    for (const auto &b : hl) bars.Add(b[1], b[0], b[1], b[0]);
    auto cr = RunIndicator(library, "CR", bars, {{"N", "5"}, {"M1", "1"}, {"M2", "2"}, {"M3", "3"}, {"M4", "5"}});
    ASSERT_TRUE(cr);
    const std::map<std::string, std::vector<double>> expected = {
        {"cr", {100, 300, 500, 500.0 / 3, 100, 150, 175}},
        {"ma1", {100, 100, 300, 500, 500.0 / 3, 100, 150}},
        {"ma2", {100, 100, 200, 400, 1000.0 / 3, 400.0 / 3, 125}},
        {"ma3", {100, 100, 100, 200, 300, 2900.0 / 9, 2300.0 / 9}},
        {"ma4", {100, 100, 100, 100, 200, 300, 800.0 / 3}},
    };
    for (const auto &[name, want] : expected) {
        const auto got = ValuesOf(*cr, name);
        ASSERT_EQ(got.size(), want.size()) << name;
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << name << " bar " << i;
    }
    EXPECT_EQ(DrawnLines(*cr), (std::vector<std::string>{"cr", "ma1", "ma2", "ma3", "ma4"}));
}

// On a flat market the ratios behind these indicators are 0/0: their drawn lines show no
// value (the marker the chart skips) instead of a 0 that reads as an extreme, while the
// values feeding their averages and recursions never hold the marker.
TEST_F(DefaultLibraryTest, OscillatorsShowNoValueWhereUndefined)
{
    const Bars flat = Flat(60), walk = RandomWalk(200);
    for (const char *name : {"KDJ", "RSI", "W&R", "CCI", "CR", "BRAR"}) {
        auto engine = RunIndicator(library, name, flat);
        ASSERT_TRUE(engine);
        const auto drawn = DrawnLines(*engine);
        ASSERT_FALSE(drawn.empty()) << name;
        for (const Tbian *v : engine->WorkVariables()) {
            const bool isDrawn = std::find(drawn.begin(), drawn.end(), v->Name) != drawn.end();
            const bool average = std::string(name) == "CR" && v->Name.rfind("ma", 0) == 0;
            for (int i = 0; i < v->Count; ++i) {
                const double x = v->Values[size_t(i)];
                if (isDrawn && !average) ASSERT_EQ(x, kNoValue) << name << " " << v->Name << " bar " << i;
                else ASSERT_NE(x, kNoValue) << name << " " << v->Name << " bar " << i << " feeds a calculation";
            }
        }
        // Over moving prices they have values again.
        auto moving = RunIndicator(library, name, walk);
        ASSERT_TRUE(moving);
        for (const std::string &line : DrawnLines(*moving))
            EXPECT_NE(ValuesOf(*moving, line).back(), kNoValue) << name << " " << line;
    }
    auto dmi = RunIndicator(library, "DMI", flat);
    ASSERT_TRUE(dmi);
    for (const char *line : {"pdi", "mdi"})
        for (double x : ValuesOf(*dmi, line)) ASSERT_EQ(x, kNoValue) << line;
    for (double x : ValuesOf(*dmi, "adx")) ASSERT_EQ(x, 0.0) << "ADX averages the plain ratios";
}

TEST_F(DefaultLibraryTest, OverboughtAndOversoldLevels)
{
    const Bars bars = RandomWalk(50);
    for (const char *name : {"KDJ", "RSI", "W&R"}) {
        auto engine = RunIndicator(library, name, bars);
        ASSERT_TRUE(engine);
        const auto entries = engine->DrawingList().ToVector();
        for (const char *level : {"syline=80::", "syline=20::"})
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const std::string &e) { return e.rfind(level, 0) == 0; }))
                << name << " " << level;
    }
}

// SAR sits on the price pane as short sticks from the stop outwards (a quarter of the bar's
// range): below the bar in red while the trend is up, above it in green while it is down;
// the stick's first end is the stop itself, so the legend shows it.
TEST_F(DefaultLibraryTest, SarDrawsSticksFromTheStop)
{
    const Bars bars = RandomWalk(400);
    const TIndicator *ind = library.Find("SAR");
    ASSERT_NE(ind, nullptr);
    EXPECT_TRUE(ind->MainWin);
    auto engine = RunIndicator(library, "SAR", bars);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->DrawingList().ToVector(), (std::vector<std::string>{"stickline=sar,sarb,colorred,colorgreen"}));
    const auto stop = ValuesOf(*engine, "sar"), end = ValuesOf(*engine, "sarb");
    int ups = 0, downs = 0;
    for (size_t i = 0; i < stop.size(); ++i) {
        if (i < 9) {
            EXPECT_EQ(stop[i], kNoValue);
            EXPECT_EQ(end[i], kNoValue);
            continue;
        }
        ASSERT_NE(stop[i], kNoValue) << i;
        const bool up = stop[i] <= bars.low[i];
        ASSERT_TRUE(up || stop[i] >= bars.high[i]) << "the stop lies outside bar " << i;
        EXPECT_NEAR(std::fabs(end[i] - stop[i]), (bars.high[i] - bars.low[i]) / 4, 1e-12);
        EXPECT_EQ(stop[i] >= end[i], up) << "red (the first end higher) in an up trend, bar " << i;
        (up ? ups : downs) += 1;
    }
    EXPECT_GT(ups, 0);
    EXPECT_GT(downs, 0);
}

TEST_F(DefaultLibraryTest, TemplateNamesLibraryIndicators)
{
    std::ifstream in(kDataDir + "chartind.dat", std::ios::binary);
    ASSERT_TRUE(in);
    std::string line;
    int names = 0, panes = 0;
    while (std::getline(in, line)) {
        const std::string name(TrimView(line));
        if (name.empty()) continue;
        ++names;
        EXPECT_EQ(name, ToUpperAscii(name));
        const TIndicator *ind = library.Find(name);
        ASSERT_NE(ind, nullptr) << name;
        panes += !ind->MainWin;
    }
    EXPECT_GE(names, 1);
    EXPECT_LE(panes, 3) << "a chart opens at most three indicator panes";
}

} // namespace
} // namespace vantrel::formula
