/*
 * Implements the fixture helpers. The constructor sends every engine message into messages. Feed
 * and FeedClose hand a vector to SetSeries, and Formula compiles through SetFormula; both fail the
 * test with LastError. Values reads a variable back.
 */
#include "FormulaTestSupport.h"

#include <cmath>

namespace vantrel::formula::test {

FormulaFixture::FormulaFixture()
{
    engine.SetMessageFn([this](const std::string &m) { messages.push_back(m); });
}

void FormulaFixture::FeedClose(const std::vector<double> &close) { Feed("close", close); }

void FormulaFixture::Feed(const std::string &name, const std::vector<double> &values)
{
    ASSERT_TRUE(engine.SetSeries(name, values.data(), int(values.size()))) << engine.LastError();
}

void FormulaFixture::Formula(const std::string &text)
{
    ASSERT_TRUE(engine.SetFormula(text)) << text << " -> " << engine.LastError();
}

std::vector<double> FormulaFixture::Values(const std::string &name)
{
    const Tbian *v = engine.GetVar(name);
    // A missing variable gives an empty vector, which ExpectSeriesNear then rejects on size.
    if (!v) return {};
    return {v->Values.begin(), v->Values.begin() + v->Count};
}

void ExpectSeriesNear(const std::vector<double> &actual, const std::vector<double> &expected, double tol)
{
    ASSERT_EQ(actual.size(), expected.size());
    // The tolerance is relative above magnitude 1 and absolute below it: with tol 1e-4, an
    // expected 2e6 allows 200, while 0.5 or 0 allows 1e-4.
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tol * std::max(1.0, std::fabs(expected[i]))) << "bar " << i;
}

} // namespace vantrel::formula::test
