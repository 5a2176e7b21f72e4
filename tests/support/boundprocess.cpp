#include "boundprocess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void BoundProcess::setupChildProcess()
{
    // Runs in the child between fork and exec. When the parent is already
    // gone the signal would never come, so leave at once.
    const pid_t parent = getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        ::_exit(1);
}
