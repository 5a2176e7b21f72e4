#pragma once

#include "heaprelease.h"

#include <atomic>
#include <memory>

// Counts the releases asked for, in a count that outlives the fake (its
// owner may be gone when a test looks) and that the thread releasing sets.
class FakeHeapRelease : public HeapRelease
{
public:
    explicit FakeHeapRelease(std::shared_ptr<std::atomic<int>> releases)
        : m_releases(std::move(releases))
    { }

    void releaseFreed() override { ++*m_releases; }

private:
    std::shared_ptr<std::atomic<int>> m_releases;
};
