// Preloaded into the updater by the upgrade test, so that the updater can be
// killed at a known point in the middle of its copy, whatever the machine's
// speed: the process stops itself (SIGSTOP) as it is about to write its Nth
// file into a folder. Every file the copy writes starts as a temporary made
// by mkostemp.
//   ORBI_STOP_IN_FOLDER=<folder>   the folder (and what is under it)
//   ORBI_STOP_AT=<n>               which write stops
#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

bool isTheStoppingWrite(const char *path)
{
    static const char *const folder = std::getenv("ORBI_STOP_IN_FOLDER");
    static const long stopAt = std::atol(std::getenv("ORBI_STOP_AT") ? std::getenv("ORBI_STOP_AT") : "0");
    static std::atomic<long> writes {0};
    return folder && std::strncmp(path, folder, std::strlen(folder)) == 0 && path[std::strlen(folder)] == '/'
        && ++writes == stopAt;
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
