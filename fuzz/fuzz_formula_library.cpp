// Fuzz target: arbitrary text as an indicator library file and as a definition text.
// A library that loads writes itself back in a form that loads again to the same texts.
#include "Indicators.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using vantrel::formula::TIndicator;
using vantrel::formula::TIndicators;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    TIndicators library;
    if (library.FromXml(text)) {
        TIndicators again;
        if (!again.FromXml(library.ToXml()) || again.Count() != library.Count())
            std::abort();
        for (int i = 0; i < library.Count(); ++i)
            if (again.Item(i).FullText() != library.Item(i).FullText())
                std::abort();
    }
    TIndicator indicator;
    indicator.SName = "KEEP";
    indicator.ParseDefinition(text);
    if (indicator.SName.empty())
        std::abort(); // a definition never blanks the name
    (void)indicator.EngineText();
    TIndicator back;
    back.ParseDefinition(indicator.FullText());
    return 0;
}
