#pragma once

#include "heaprelease.h"

#include <memory>

// Counts the releases asked for, in a count that outlives the fake (its
// owner may be gone when a test looks).
class FakeHeapRelease : public HeapRelease
{
public:
    explicit FakeHeapRelease(std::shared_ptr<int> releases)
        : m_releases(std::move(releases))
    { }

    void releaseFreed() override { ++*m_releases; }

private:
    std::shared_ptr<int> m_releases;
};
