// Preloaded into the updater by the upgrade test, so that the updater can be
// held or killed at a known point whatever the machine's speed: the process
// stops itself (SIGSTOP), and the test goes on from there.
// In the middle of a copy: as it is about to write its Nth file into a
// folder. Every file a copy writes starts as a temporary made by mkostemp.
//   ORBI_STOP_IN_FOLDER=<folder>   the folder (and what is under it)
//   ORBI_STOP_AT=<n>               which write stops
// Before it takes a file, once: as it opens a file whose path begins with
// the prefix, when its own program lies in the folder (the copy of the
// updater in its backup folder, say, and not the run that started it).
//   ORBI_STOP_AT_OPEN=<path prefix>
//   ORBI_STOP_RUNNING_FROM=<folder>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool startsWith(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool isTheStoppingWrite(const char *path)
{
    static const char *const folder = std::getenv("ORBI_STOP_IN_FOLDER");
    static const long stopAt = std::atol(std::getenv("ORBI_STOP_AT") ? std::getenv("ORBI_STOP_AT") : "0");
    static std::atomic<long> writes {0};
    return folder && startsWith(path, folder) && path[std::strlen(folder)] == '/' && ++writes == stopAt;
}

bool runsFrom(const char *folder)
{
    char program[PATH_MAX] = {};
    char canonical[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", program, sizeof program - 1) <= 0 || !::realpath(folder, canonical))
        return false;
    return startsWith(program, canonical) && program[std::strlen(canonical)] == '/';
}

bool isTheStoppingOpen(const char *path)
{
    static const char *const prefix = std::getenv("ORBI_STOP_AT_OPEN");
    static const char *const folder = std::getenv("ORBI_STOP_RUNNING_FROM");
    static std::atomic<bool> stopped {false};
    return prefix && folder && path && startsWith(path, prefix) && runsFrom(folder) && !stopped.exchange(true);
}

using RealOpen = int (*)(const char *, int, ...);

int openStoppingFirst(RealOpen real, const char *path, int flags, va_list arguments)
{
    // O_TMPFILE holds O_DIRECTORY's bit: a directory's open passes no mode.
    const bool passesMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = passesMode ? mode_t(va_arg(arguments, int)) : 0;
    if (isTheStoppingOpen(path))
        std::raise(SIGSTOP);
    return real(path, flags, mode);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int mkostemp(char *path, int flags)
{
    using Real = int (*)(char *, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mkostemp"));
    if (isTheStoppingWrite(path))
        std::raise(SIGSTOP);
    return real(path, flags);
}

extern "C" __attribute__((visibility("default"))) int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    static const RealOpen real = reinterpret_cast<RealOpen>(dlsym(RTLD_NEXT, "open"));
    const int fd = openStoppingFirst(real, path, flags, arguments);
    va_end(arguments);
    return fd;
}

// The same function in the C library of a 64-bit system.
extern "C" __attribute__((visibility("default"), alias("open"))) int open64(const char *path, int flags, ...);
