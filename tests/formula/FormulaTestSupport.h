#pragma once
// A small fixture for formula tests: an engine fed with a few bars, messages collected,
// and helpers that run a formula and read a variable back.

#include "FormulaEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::formula::test {

class FormulaFixture : public ::testing::Test {
protected:
    FormulaFixture();

    // Feeds the close series (and open/high/low equal to it) with these values.
    void FeedClose(const std::vector<double> &close);
    // Feeds a series under any name.
    void Feed(const std::string &name, const std::vector<double> &values);
    // Sets the formula; expects success of compilation.
    void Formula(const std::string &text);
    std::vector<double> Values(const std::string &name);

    TGS engine;
    std::vector<std::string> messages;
};

// Compares two series within a relative tolerance.
void ExpectSeriesNear(const std::vector<double> &actual, const std::vector<double> &expected, double tol = 1e-4);

} // namespace vantrel::formula::test
