#pragma once

#include <ctime>

// A thread's CPU time in seconds, page faults and cache misses included:
// the calling thread's, or that of the thread whose clock is given
// (pthread_getcpuclockid). Timing a benchmark's body by it keeps a ratio
// steady on a busy machine, where wall time would mostly measure the other
// processes.
inline double threadCpuSeconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
