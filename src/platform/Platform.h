#pragma once
// The few calls that differ between operating systems, in one place and without Qt, so
// the formula library, the client and the tools share them: writing a file so that it is
// either the old or the complete new one, asking after and ending another process, and
// loading the font configuration ahead of the first text drawn. Every call has a portable
// fallback for a system without a dedicated branch here.
#include <cstdint>
#include <string>

namespace vantrel::platform {

// Writes data to path through a temporary file beside it, flushed to the disk and renamed
// over the target (the old file's permissions kept). False with a message in error when
// the file could not be written; the old file then stays as it was and no temporary file
// is left behind.
bool WriteFileAtomically(const std::string &path, const std::string &data, std::string &error);

// Moves from over to (replacing it in one step where the system can); false with a
// message in error.
bool RenameOver(const std::string &from, const std::string &to, std::string &error);

// The running program's process id.
std::int64_t CurrentProcessId();
// Whether a process with this id runs (and may be signalled by this user).
bool ProcessRunning(std::int64_t pid);
// Ends a process at once; false when it could not be ended.
bool KillProcess(std::int64_t pid);

// Loads the system's font configuration (fontconfig where the desk uses it), so the first
// text drawn does not wait for it. Safe on any thread; nothing where there is none.
void WarmUpFontConfiguration();

} // namespace vantrel::platform
