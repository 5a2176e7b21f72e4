#include "util/spinningmutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace zorvi;

namespace {

struct ExclusionCase
{
    const char *name;
    int threads;
    int rounds;
    // How long a holder keeps the lock: none, or long enough that the others
    // stop spinning and yield.
    std::chrono::microseconds hold;
};

void PrintTo(const ExclusionCase &exclusionCase, std::ostream *out)
{
    *out << exclusionCase.name;
}

class SpinningMutexExclusion : public testing::TestWithParam<ExclusionCase>
{
};

// Only one thread at a time holds it: every increment of a plain counter made
// under it counts (and ThreadSanitizer sees each access ordered after the last).
TEST_P(SpinningMutexExclusion, OneHolderAtATime)
{
    SpinningMutex lock;
    long counter = 0;
    int holders = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < GetParam().threads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < GetParam().rounds; ++round) {
                std::lock_guard<SpinningMutex> guard(lock);
                overlapped = overlapped || ++holders != 1;
                ++counter;
                if (GetParam().hold.count() > 0)
                    std::this_thread::sleep_for(GetParam().hold);
                --holders;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, long(GetParam().threads) * GetParam().rounds);
}

INSTANTIATE_TEST_SUITE_P(Table, SpinningMutexExclusion,
                         testing::Values(ExclusionCase {"ShortHolds", 4, 20000, std::chrono::microseconds(0)},
                                         ExclusionCase {"SlowHolder", 3, 40, std::chrono::microseconds(200)}),
                         [](const testing::TestParamInfo<ExclusionCase> &info) { return info.param.name; });

} // namespace
