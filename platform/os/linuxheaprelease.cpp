#include "linuxheaprelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void LinuxHeapRelease::releaseFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::unique_ptr<HeapRelease> createHeapRelease()
{
    return std::make_unique<LinuxHeapRelease>();
}
