// TavroLog against spdlog's asynchronous logger on the same line shapes,
// from 1 and 4 threads: call latency (p50, p99), lines per second until
// everything is on disk, and lines lost. Ends with a summary of the latency
// ratios TavroLog / spdlog. The goals: a p99 ratio of at most 2, and no line
// lost.
#include "log/tavrolog.h"
#include "percentiles.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLinesPerRun = 100000; // split over the threads
constexpr int kMostLineBytes = 128; // of the lines below, time stamp and tag included

enum Shape {
    FixedText = 0, // the message is ready-made
    Formatted = 1, // the call site puts two values into the message
};

struct RunResult
{
    std::vector<uint32_t> latenciesNs;
    double seconds = 0; // first call until the last line is on disk (set-up excluded)
    long long lost = 0;
};

struct Summary
{
    double p50Ns = 0;
    double p99Ns = 0;
};
std::map<std::pair<int, int>, Summary> g_tavro;
std::map<std::pair<int, int>, Summary> g_spdlog;

long long countLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count('\n');
}

// Runs calls(threadIndex, lineIndex) from the given number of threads,
// timing each call.
template<typename Call> std::vector<uint32_t> timedCalls(int threads, Call call)
{
    const int perThread = kLinesPerRun / threads;
    std::vector<std::vector<uint32_t>> latencies(threads, std::vector<uint32_t>(perThread));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const auto start = Clock::now();
                call(t, i);
                latencies[t][i]
                    = uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
            }
        });
    }
    for (auto &worker : workers)
        worker.join();
    std::vector<uint32_t> all;
    for (const auto &part : latencies)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

RunResult runTavroLog(int threads, Shape shape)
{
    QTemporaryDir dir;
    RunResult result;
    Clock::time_point start;
    QString key;
    {
        TavroLog log(dir.path());
        key = log.globalKey();
        // A backlog that holds the whole run, as spdlog's queue does below.
        log.setBacklogBudgetBytes(size_t(kLinesPerRun) * kMostLineBytes);
        log.start();
        start = Clock::now();
        const QString prefix = QStringLiteral("<BenchSender::send (42)> #");
        const QString fixed = prefix + QStringLiteral("sent the frame to the peer");
        const QString peer = QStringLiteral("peer-7");
        result.latenciesNs = timedCalls(threads, [&](int, int i) {
            if (shape == FixedText)
                log.writeLog(fixed, LogInfo);
            else
                log.writeLog(prefix + QStringLiteral("sent %1 bytes to %2").arg(i).arg(peer), LogInfo);
        });
    } // the destructor writes what is still queued
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long long lines = 0;
    const QDir folder(dir.path() + QStringLiteral("/logs/") + key);
    for (const QString &name : folder.entryList({QStringLiteral("*.log")}, QDir::Files))
        lines += countLines(folder.filePath(name)) - 3; // two header lines and the key line
    result.lost = (kLinesPerRun / threads) * threads - lines;
    return result;
}

RunResult runSpdlog(int threads, Shape shape)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("spd.log")).toStdString();
    RunResult result;
    Clock::time_point start;
    {
        // A queue that holds the whole run, so that neither logger blocks its
        // callers nor drops a line: TavroLog's backlog holds it too.
        auto pool = std::make_shared<spdlog::details::thread_pool>(kLinesPerRun, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
        auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
        logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e][%l]%v");
        start = Clock::now();
        const std::string fixed = "<BenchSender::send (42)> #sent the frame to the peer";
        const std::string peer = "peer-7";
        result.latenciesNs = timedCalls(threads, [&](int, int i) {
            if (shape == FixedText)
                logger->info(fixed);
            else
                logger->info("<BenchSender::send (42)> #sent {} bytes to {}", i, peer);
        });
        logger.reset();
        sink.reset();
    } // the pool's destructor drains the queue, then joins its thread
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.lost = (kLinesPerRun / threads) * threads - countLines(QString::fromStdString(path));
    return result;
}

std::string shapeName(int threads, int shape)
{
    return "threads=" + std::to_string(threads) + (shape == Formatted ? " formatted" : " fixed");
}

template<RunResult (*Run)(int, Shape), std::map<std::pair<int, int>, Summary> *Table>
void BM_Logger(benchmark::State &state)
{
    const int threads = int(state.range(0));
    const Shape shape = Shape(state.range(1));
    std::vector<uint32_t> latencies;
    long long lost = 0;
    double lines = 0;
    double seconds = 0;
    for (auto _ : state) {
        RunResult run = Run(threads, shape);
        state.SetIterationTime(run.seconds);
        latencies.insert(latencies.end(), run.latenciesNs.begin(), run.latenciesNs.end());
        lost += run.lost;
        lines += double(run.latenciesNs.size());
        seconds += run.seconds;
    }
    Summary summary;
    summary.p50Ns = percentile(latencies, 0.50);
    summary.p99Ns = percentile(latencies, 0.99);
    (*Table)[{threads, int(shape)}] = summary;
    state.counters["p50_ns"] = summary.p50Ns;
    state.counters["p99_ns"] = summary.p99Ns;
    state.counters["lines_per_s"] = seconds > 0 ? lines / seconds : 0;
    state.counters["lost"] = double(lost);
    if (Table == &g_tavro)
        RatioReporter::goal("TavroLog lines lost, " + shapeName(threads, shape), double(lost),
                            {RatioReporter::Goal::AtMost, 0});
    if (lost != 0)
        state.SkipWithError("lines were lost");
}

void shapes(benchmark::internal::Benchmark *bench)
{
    bench->ArgNames({"threads", "formatted"});
    for (int threads : {1, 4})
        for (int shape : {FixedText, Formatted})
            bench->Args({threads, shape});
    bench->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Logger, runTavroLog, &g_tavro)->Name("TavroLog")->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Logger, runSpdlog, &g_spdlog)->Name("SpdlogAsync")->Apply(shapes);

// The console's table, then TavroLog's call latency over spdlog's.
class LatencyReporter : public RatioReporter
{
public:
    void Finalize() override
    {
        for (const auto &[key, tavro] : g_tavro) {
            const auto other = g_spdlog.find(key);
            if (other == g_spdlog.end() || other->second.p99Ns <= 0 || other->second.p50Ns <= 0)
                continue;
            const std::string shape = shapeName(key.first, key.second);
            const double p99Ratio = tavro.p99Ns / other->second.p99Ns;
            char line[160];
            std::snprintf(line, sizeof line,
                          "TavroLog / spdlog async, call latency, %s: p50 ratio %.2f, p99 ratio %.2f", shape.c_str(),
                          tavro.p50Ns / other->second.p50Ns, p99Ratio);
            note(shape, line);
            goal("TavroLog / spdlog async, call latency p99, " + shape, p99Ratio, {Goal::AtMost, 2});
        }
        RatioReporter::Finalize();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    LatencyReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
