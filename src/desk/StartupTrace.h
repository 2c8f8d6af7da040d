#pragma once
// Start-up milestones for measuring where the desk's start goes: with the environment
// variable VANTREL_STARTUP_TRACE set, each Mark writes "startup NAME MS" to standard
// error, MS counted from the process's first instruction of its own code. Off by default;
// a Mark then costs one test of a flag.
namespace StartupTrace {
void Mark(const char *step);
}
