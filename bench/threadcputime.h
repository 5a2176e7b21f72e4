#pragma once

#include <ctime>

// The calling thread's CPU time in seconds, page faults and cache misses
// included. Timing a benchmark's body by it keeps a ratio steady on a busy
// machine, where wall time would mostly measure the other processes.
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
