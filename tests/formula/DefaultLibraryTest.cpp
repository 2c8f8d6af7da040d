// The indicator library delivered in data/: its contents, and every indicator compiling
// and running over bars of several shapes.

#include "FormulaEngine.h"
#include "FormulaText.h"
#include "Indicators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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
