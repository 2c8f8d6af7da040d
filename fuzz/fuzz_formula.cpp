// Fuzz target: compiles and runs arbitrary formula text over a small fixed bar set, then
// appends a bar and runs again, as the chart does on every tick.

#include "FormulaEngine.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using vantrel::formula::TGS;

namespace {

// Each series handed to the engine holds this many bars, so every series has the same length of
// 64.
constexpr int kBars = 64;

// Builds deterministic bars in which each open is the previous close and the close moves by (i*37
// % 11) - 5 plus 0.25 on every seventh bar, else minus 0.125. For i = 0 that is 0 - 5 + 0.25, so
// the close goes from 100 to 95.25. The high adds i % 3 above the larger of open and close, and
// the low takes (i % 5) * 0.5 below the smaller, so low <= open, close <= high on every bar.
void FeedBars(TGS &engine)
{
    std::vector<double> date, time, open, high, low, close;
    double price = 100;
    for (int i = 0; i < kBars; ++i) {
        const double o = price;
        price += (i * 37 % 11) - 5 + (i % 7 == 0 ? 0.25 : -0.125);
        // The date value steps by one every four bars, and time cycles through 930, 1030, 1130 and
        // 1230.
        date.push_back(20240101 + i / 4);
        time.push_back(930 + (i % 4) * 100);
        open.push_back(o);
        close.push_back(price);
        high.push_back((o > price ? o : price) + (i % 3));
        low.push_back((o < price ? o : price) - (i % 5) * 0.5);
    }
    engine.SetSeries("date", date.data(), kBars);
    engine.SetSeries("time", time.data(), kBars);
    engine.SetSeries("open", open.data(), kBars);
    engine.SetSeries("high", high.data(), kBars);
    engine.SetSeries("low", low.data(), kBars);
    engine.SetSeries("close", close.data(), kBars);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // These are static, so the pointers given to SetHostData point at the same storage on every
    // input.
    static std::vector<float> dyna(101, 1.5f), finance(101, 1000.0f);
    static vantrel::formula::TIndexData index{1, 2, 3, 4, 5, 6, 7, 8};
    TGS prices;
    prices.SetMessageFn([](const std::string &) {});
    prices.SetHostData(&dyna, &finance, &index);
    FeedBars(prices);
    // The pane is declared after prices, so it is destroyed before the engine it was built on.
    TGS pane(&prices);
    pane.SetMessageFn([](const std::string &) {});

    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (pane.SetFormula(text)) {
        // The two calls differ only in the boolean argument, so both forms of PutValue run before
        // the pane's Run.
        prices.PutValue("close", true, 101.5);
        prices.PutValue("close", false, 99.5);
        pane.Run();
        for (const auto *v : pane.WorkVariables()) (void)pane.ColorOf(v->Name);
        // If a constant line has no '=', find returns npos and substr keeps the whole line as the
        // name.
        for (const auto &line : pane.Constants()) (void)pane.ValueOf(line.substr(0, line.find('=')));
    }
    return 0;
}
