// The SDK's worker pool beside asio::thread_pool: time from posting a task to
// its start (mean as the time, p50 and p99 as counters) and tasks per second,
// with one and with four workers. "zorvi" posts without a future, as the SDK's
// managers do; "zorvi_commit" pays for the std::future as well. The goal:
// "zorvi" within 2x of asio on both.
#include "ratioreporter.h"
#include "util/threadpool.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Gives the SDK's pool the constructor and post() that both benchmark templates call, so the same
// measuring code runs on each pool type.
struct ZorviPool
{
    explicit ZorviPool(unsigned workers)
        : pool(workers)
    { }
    template<typename F> void post(F &&task) { pool.post(std::forward<F>(task)); }
    zorvi::ThreadPool pool;
};

// The same pool through commit(), whose future the SDK drops.
struct ZorviCommitPool : ZorviPool
{
    using ZorviPool::ZorviPool;
    // Hides the base's post() instead of overriding it, which is enough because the templates call
    // it on the concrete pool type.
    template<typename F> void post(F &&task) { pool.commit(std::forward<F>(task)); }
};

struct AsioPool
{
    explicit AsioPool(unsigned workers)
        : pool(workers)
    { }
    // join() lets the posted tasks finish; the asio pool's own destructor would stop it first and
    // could abandon queued ones.
    ~AsioPool() { pool.join(); }
    template<typename F> void post(F &&task) { asio::post(pool, std::forward<F>(task)); }
    asio::thread_pool pool;
};

// Takes seconds, reports microseconds, and leaves the caller's samples sorted.
void percentiles(benchmark::State &state, std::vector<double> &samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2] * 1e6;
    // The index stays below the size for any non-empty set: 1000 samples give index 990, a single
    // sample gives 0.
    state.counters["p99_us"] = samples[samples.size() * 99 / 100] * 1e6;
}

// Keeps one task outstanding at a time, so a sample holds the hand-over to a worker and no wait
// behind other tasks.
template<typename Pool> void commitToStart(benchmark::State &state, unsigned workers)
{
    Pool pool(workers);
    std::vector<double> samples;
    samples.reserve(1 << 16);
    std::atomic<int64_t> startedAt {0};
    for (auto _ : state) {
        // Zero means "not started yet". Without this reset the loop below would end at once on the
        // previous round's time.
        startedAt.store(0, std::memory_order_relaxed);
        const Clock::time_point committed = Clock::now();
        pool.post(
            [&startedAt] { startedAt.store(Clock::now().time_since_epoch().count(), std::memory_order_release); });
        int64_t started = 0;
        // The worker takes the time stamp itself, so a delay in noticing it here does not lengthen
        // the sample.
        while ((started = startedAt.load(std::memory_order_acquire)) == 0) { }
        const double seconds
            = std::chrono::duration<double>(Clock::time_point(Clock::duration(started)) - committed).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    percentiles(state, samples);
}

// Times whole batches, from the first post until the last task has run.
template<typename Pool> void throughput(benchmark::State &state, unsigned workers)
{
    constexpr int tasksPerBatch = 1000;
    Pool pool(workers);
    for (auto _ : state) {
        std::atomic<int> left {tasksPerBatch};
        std::promise<void> done;
        for (int i = 0; i < tasksPerBatch; ++i) {
            pool.post([&left, &done] {
                // fetch_sub returns the value before the subtraction, so just the task that takes
                // the count from 1 to 0 fulfils the promise, whichever order they finish in.
                if (left.fetch_sub(1, std::memory_order_acq_rel) == 1)
                    done.set_value();
            });
        }
        done.get_future().wait();
    }
    state.SetItemsProcessed(state.iterations() * tasksPerBatch);
}

void registerAll()
{
    for (unsigned workers : {1u, 4u}) {
        const std::string suffix = "/workers:" + std::to_string(workers);
        // The middle part of the name, here "zorvi", is what main() gives the reporter to pair the
        // runs.
        benchmark::RegisterBenchmark(("commit_to_start/zorvi" + suffix).c_str(), commitToStart<ZorviPool>, workers)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("commit_to_start/asio" + suffix).c_str(), commitToStart<AsioPool>, workers)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("commit_to_start/zorvi_commit" + suffix).c_str(), commitToStart<ZorviCommitPool>,
                                     workers)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("tasks/zorvi" + suffix).c_str(), throughput<ZorviPool>, workers);
        benchmark::RegisterBenchmark(("tasks/zorvi_commit" + suffix).c_str(), throughput<ZorviCommitPool>, workers);
        benchmark::RegisterBenchmark(("tasks/asio" + suffix).c_str(), throughput<AsioPool>, workers);
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    // "Within 2x" is written as a ratio of at least 0.5: 2 us for zorvi against 1 us for asio just
    // meets it. The commit() pair is compared without a goal.
    RatioReporter reporter(
        {{"zorvi", "asio", "", 1.0, RatioReporter::Clock::Real, {RatioReporter::Goal::AtLeast, 1 / 2.0}},
         {"zorvi_commit", "asio"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
