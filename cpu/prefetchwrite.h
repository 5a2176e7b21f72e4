#pragma once

#include "cpufeatures.h"

namespace cpu {

// Asks for the cache line at `address` in a state this core may write. A plain
// prefetch of a line another core has read since brings it shared: the write
// still waits for the other core to give it up, and so does any locked
// instruction after the write.
inline void prefetchForWrite(const void *address)
{
#if defined(__x86_64__)
    static const bool supported = has(Feature::PrefetchWrite);
    if (supported)
        asm volatile("prefetchw %0" : : "m"(*static_cast<const char *>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}

} // namespace cpu
