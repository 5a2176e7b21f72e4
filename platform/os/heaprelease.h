#pragma once

#include <memory>

// The memory allocator of this process. What the program frees the
// allocator keeps for its next requests; after a burst of work much of it is
// never asked for again and stays resident for nothing.
class HeapRelease
{
public:
    virtual ~HeapRelease() = default;

    // Hands the freed memory the allocator keeps, in every arena, back to the
    // system; what is in use stays where it is.
    virtual void releaseFreed() = 0;
};

// The platform's allocator.
std::unique_ptr<HeapRelease> createHeapRelease();
