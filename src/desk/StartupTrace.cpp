/*
 * Stamps named start-up steps with the milliseconds since static initialisation, but only when the
 * environment variable is set.
 */
#include "StartupTrace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
using Clock = std::chrono::steady_clock;
// Set while the program's statics are initialised, before main.
const Clock::time_point started = Clock::now();
// Read once, during static initialisation. Setting the variable later has no effect.
const bool enabled = std::getenv("VANTREL_STARTUP_TRACE") != nullptr;
} // namespace

void StartupTrace::Mark(const char *step)
{
    if (!enabled)
        return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    std::fprintf(stderr, "startup %-24s %7.2f\n", step, ms);
}
