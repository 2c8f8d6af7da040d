// Kept apart from Platform.cpp so only the programs that draw text link the font library.
#include "Platform.h"

#ifdef VANTREL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace vantrel::platform {

void WarmUpFontConfiguration()
{
#ifdef VANTREL_HAVE_FONTCONFIG
    // Loading the configuration is safe on any thread: the first complete one is kept.
    FcInit();
#endif
}

} // namespace vantrel::platform
