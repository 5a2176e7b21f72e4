#pragma once

#include "heaprelease.h"

// The C library's allocator: its trim returns the free pages of every arena,
// those between blocks in use too, not only the top of the heap.
class LinuxHeapRelease : public HeapRelease
{
public:
    void releaseFreed() override;
};
