// The SDK log against spdlog's synchronous file sink flushing after every
// entry (the SDK log flushes its file after every entry too), from 1 and 4
// threads: entries per second of the callers. The SDK log's uploads go to a
// fake log service in this process while the callers run; after each run every
// entry must have reached it (lost must be 0).
#include "fakebackend.h"
#include "ratioreporter.h"
#include "tempfolder.h"

#include "http/httpclient.h"
#include "log/zorvilogprivate.h"
#include "util/sdkjson.h"

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntriesPerRun = 30000; // split over the threads
const char *const kMessage = "sent the frame to the peer 42";

template<typename Call> double timedCalls(int threads, Call call)
{
    const int perThread = kEntriesPerRun / threads;
    std::vector<std::thread> workers;
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i)
                call();
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long long uploadedEntries(const sdktest::FakeBackend &backend)
{
    long long entries = 0;
    for (const auto &request : backend.requestsTo(sdktest::paths::logPush)) {
        Json::Value array;
        if (zorvi::parseJson(request.body, array))
            entries += array.size();
    }
    return entries;
}

void zorviLog(benchmark::State &state)
{
    const int threads = int(state.range(0));
    long long lost = 0;
    for (auto _ : state) {
        sdktest::TempFolder folder;
        sdktest::FakeBackend backend;
        backend.setRoute(sdktest::paths::logPush, {200, "ok"});
        zorvi::ZorviLogPrivate log(nullptr, zorvi::HttpClient::getInstance());
        log.setLogUrl(backend.baseUrl() + sdktest::paths::logPush);
        log.setLogFile(folder.file("sdk.log"));
        state.SetIterationTime(timedCalls(threads, [&] { log.logInfo(1017, kMessage, false); }));
        log.uploadAllLog();
        log.waitForUploads();
        log.closeLog();
        lost += (kEntriesPerRun / threads) * threads - uploadedEntries(backend);
    }
    state.counters["entries_per_s"]
        = benchmark::Counter(double(kEntriesPerRun / threads * threads), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["lost"] = double(lost);
    RatioReporter::goal("entries lost by the SDK log, " + std::to_string(threads) + " thread(s)", double(lost),
                        {RatioReporter::Goal::AtMost, 0});
    if (lost != 0)
        state.SkipWithError("entries were lost");
}

void spdlogFile(benchmark::State &state)
{
    const int threads = int(state.range(0));
    for (auto _ : state) {
        sdktest::TempFolder folder;
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder.file("spd.log"), true);
        spdlog::logger logger("bench", sink);
        logger.flush_on(spdlog::level::trace);
        state.SetIterationTime(timedCalls(threads, [&] { logger.info(kMessage); }));
    }
    state.counters["entries_per_s"]
        = benchmark::Counter(double(kEntriesPerRun / threads * threads), benchmark::Counter::kIsIterationInvariantRate);
}

void registerAll()
{
    for (int threads : {1, 4}) {
        const std::string suffix = "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(("log/zorvi" + suffix).c_str(), zorviLog)
            ->Arg(threads)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("log/spdlog" + suffix).c_str(), spdlogFile)
            ->Arg(threads)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"zorvi",
                             "spdlog",
                             "entries per second, SDK log over spdlog",
                             1.0,
                             RatioReporter::Clock::Real,
                             {RatioReporter::Goal::AtLeast, 0.5}}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
