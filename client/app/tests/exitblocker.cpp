// Preloaded into the client by a process test: the process's exit never
// ends, as libraries that hold it up in their static objects' end would not.
// Registered as the library loads, before the program's own, the hold runs
// last, once the log writer has gone.
#include <cstdlib>

#include <unistd.h>

namespace {

void holdTheExit()
{
    for (;;)
        ::pause();
}

__attribute__((constructor)) void registerTheHold()
{
    std::atexit(holdTheExit);
}

} // namespace
