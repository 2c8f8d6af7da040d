/*
 * Implements the platform calls with a POSIX branch on Unix-like systems and a portable branch
 * everywhere else. Within the portable branch, Windows gets real process calls and other systems
 * get stubs. Both file writers write a temporary file named after the target and the process id,
 * then rename it over the target. On failure they remove the temporary file and leave the target
 * untouched. RenameOver uses std::filesystem on every system.
 */
#include "Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#if defined(__unix__) || defined(__APPLE__)
#define VANTREL_POSIX 1
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#elif defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vantrel::platform {

bool RenameOver(const std::string &from, const std::string &to, std::string &error)
{
    // rename(2) on POSIX, MoveFileEx with replacing on Windows.
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec)
        error = to + ": cannot replace the file: " + ec.message();
    return !ec;
}

namespace {
std::string TemporaryName(const std::string &path)
{
    // The process id keeps two processes that write the same file from sharing a temporary name.
    // For example, settings.ini written by process 4242 goes through settings.ini.tmp.4242.
    return path + ".tmp." + std::to_string(CurrentProcessId());
}
} // namespace

#ifdef VANTREL_POSIX

bool WriteFileAtomically(const std::string &path, const std::string &data, std::string &error)
{
    const std::string temp = TemporaryName(path);
    auto fail = [&](const char *what) {
        error = path + ": " + what + ": " + std::strerror(errno);
        return false;
    };
    ::unlink(temp.c_str());
    // The 0666 mode is reduced by the umask; when the target exists, its mode replaces this one.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail("cannot create the temporary file");
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777); // keep the file's permissions
    size_t done = 0;
    // write may store fewer bytes than asked, so the loop goes on from where it stopped, and a
    // write interrupted by a signal is retried.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved because close and unlink may change it before fail formats it.
            const int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = saved;
            return fail("cannot write");
        }
        done += size_t(n);
    }
    // fsync comes before the rename so the new content is on disk when the name points at it. A
    // close error can also report a write that failed.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot write");
    }
    // rename replaces the target in one step, so readers see either the old file or the complete
    // new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot replace the file");
    }
    return true;
}

std::int64_t CurrentProcessId() { return std::int64_t(::getpid()); }

// Signal 0 only checks that the process exists and may be signalled. A pid of 0 or below is
// refused, since kill would then address a process group.
bool ProcessRunning(std::int64_t pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

bool KillProcess(std::int64_t pid) { return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0; }

#else // portable fallback (and the place for a Windows branch)

bool WriteFileAtomically(const std::string &path, const std::string &data, std::string &error)
{
    namespace fs = std::filesystem;
    const std::string temp = TemporaryName(path);
    {
        // The stream is closed at the end of this block, before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(data.data(), std::streamsize(data.size())) || !out.flush()) {
            error = path + ": cannot write the temporary file";
            std::error_code ignored;
            fs::remove(temp, ignored);
            return false;
        }
    }
    // std::filesystem::rename replaces an existing target on every system it supports.
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        error = path + ": cannot replace the file: " + ec.message();
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

#ifdef _WIN32
std::int64_t CurrentProcessId() { return std::int64_t(::GetCurrentProcessId()); }

bool ProcessRunning(std::int64_t pid)
{
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return false;
    // WAIT_TIMEOUT means the process has not yet ended.
    const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return running;
}

bool KillProcess(std::int64_t pid)
{
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!h) return false;
    const bool ok = ::TerminateProcess(h, 1) != 0;
    ::CloseHandle(h);
    return ok;
}
#else
// With no branch for this system, the stubs report process id 0, never running and never killed.
std::int64_t CurrentProcessId() { return 0; }
bool ProcessRunning(std::int64_t) { return false; }
bool KillProcess(std::int64_t) { return false; }
#endif

#endif

} // namespace vantrel::platform
