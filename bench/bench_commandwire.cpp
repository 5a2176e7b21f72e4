// Classroom commands on their way to and from the signalling service:
//
// - enqueue/<one|four>/8000: 8 000 commands queued by one thread, and by four
//   threads at once (2 000 each). The goal: four threads within 2x of one.
// - queue_to_wire/ours/<bytes>: commands of stroke size queued, flushed, joined,
//   cut into chunks and handed to the service, for batches of 4 kB, 100 kB and
//   1 MB; "anchor" is one QString::split over the same batch text.
// - wire_to_commands/ours/<bytes>: the same batches arriving as chunks in
//   reverse order, reassembled, split and parsed into commands; same anchor.
//   The goal for both paths: within 3x of the anchor.
#include "commandadapteragora.h"
#include "commandwire.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "signallingservice.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A service that is always logged in and joined, answers every send at once
// and counts what it was handed.
class CountingService : public SignallingService
{
public:
    void setCallback(SignallingCallback *callback) override { m_callback = callback; }
    void login(const QByteArray &, const QByteArray &, const QByteArray &, quint32, const QByteArray &, int,
               int) override
    {
        m_callback->onLoginSuccess(1, 0);
    }
    void logout() override { }
    void channelJoin(const QByteArray &channel) override { m_callback->onChannelJoined(channel); }
    void channelLeave(const QByteArray &) override { }
    void messageChannelSend(const QByteArray &, const QByteArray &, const QByteArray &messageId) override
    {
        m_callback->onMessageSendSuccess(messageId);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_messages;
        m_handed.notify_all();
    }
    void release() override { }

    qint64 messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    bool waitForMessages(qint64 count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_handed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_messages >= count; });
    }

    SignallingCallback *m_callback = nullptr;

private:
    std::mutex m_mutex;
    std::condition_variable m_handed;
    qint64 m_messages = 0;
};

struct Lesson
{
    CountingService *service = nullptr;
    std::unique_ptr<CommandAdapterAgora> adapter;
};

Lesson makeLesson(bool join)
{
    Lesson lesson;
    auto service = std::make_unique<CountingService>();
    lesson.service = service.get();
    CommandAdapterOptions options;
    options.appId = "0123456789abcdef0123456789abcdef";
    options.pendingLimit = 1 << 24;
    options.flushIntervalMs = 0; // every turn of the event loop
    lesson.adapter = std::make_unique<CommandAdapterAgora>(std::move(service), options);
    if (join) {
        lesson.adapter->login("bench", "token");
        lesson.adapter->joinChannel("room");
    }
    return lesson;
}

// A stroke point as the whiteboard sends it, about 130 characters.
QString strokeCommandPayload(int i)
{
    return QStringLiteral(R"({"userId":"u1001","pageId":"doc-42-3","shapeId":"{5c0e3e1a-8b8e-4c53-a1f6-%1}",)"
                          R"("index":%2,"x":0.%3,"y":0.%4,"pressure":0.5})")
        .arg(i, 12, 10, QLatin1Char('0'))
        .arg(i)
        .arg(1000 + i % 9000)
        .arg(2000 + i % 7000);
}

QStringList commandsOfSize(int bytes)
{
    QStringList texts;
    int size = 0;
    for (int i = 0; size < bytes; ++i) {
        texts << CommandWire::commandText(16, 1, strokeCommandPayload(i));
        size += texts.last().size() + 5;
    }
    return texts;
}

// Four threads that run one job each per round, so the round trip costs no
// thread start.
class Workers
{
public:
    explicit Workers(int count)
    {
        for (int t = 0; t < count; ++t)
            m_threads.emplace_back([this, t] { loop(t); });
    }
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto &thread : m_threads)
            thread.join();
    }
    void run(const std::function<void(int)> &job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = job;
        m_left = int(m_threads.size());
        ++m_round;
        m_wake.notify_all();
        m_done.wait(lock, [this] { return m_left == 0; });
    }

private:
    void loop(int index)
    {
        quint64 seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [&] { return m_stop || m_round != seen; });
            if (m_stop)
                return;
            seen = m_round;
            const auto job = m_job;
            lock.unlock();
            job(index);
            lock.lock();
            if (--m_left == 0)
                m_done.notify_all();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void(int)> m_job;
    quint64 m_round = 0;
    int m_left = 0;
    bool m_stop = false;
};

constexpr int kEnqueued = 8000;

// Lets the flush loop start its job, then sleeps until the service has been
// handed the given number of messages in all.
void drain(Lesson &lesson, qint64 messages)
{
    do
        QCoreApplication::processEvents();
    while (!lesson.service->waitForMessages(messages, 1));
}

void enqueue(benchmark::State &state, int threads)
{
    Lesson lesson = makeLesson(true);
    const QString payload = strokeCommandPayload(7);
    Workers workers(threads);
    const int perThread = kEnqueued / threads;
    for (auto _ : state) {
        workers.run([&](int) {
            for (int i = 0; i < perThread; ++i)
                lesson.adapter->sendCommand(16, 1, payload);
        });
        state.PauseTiming();
        // The queue goes out in one batch: out of the way before the next round.
        const int messages = CommandWire::messageTexts(
                                 CommandWire::batchText(
                                     QVector<QString>(kEnqueued, CommandWire::commandText(16, 1, payload)).toList()),
                                 1)
                                 .size();
        drain(lesson, lesson.service->messages() + messages);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEnqueued);
}

void queueToWire(benchmark::State &state)
{
    Lesson lesson = makeLesson(true);
    const QStringList texts = commandsOfSize(int(state.range(0)));
    QList<CommandWire::Command> commands;
    for (const QString &text : texts) {
        CommandWire::Command command;
        CommandWire::parseCommand(text, &command);
        commands << command;
    }
    const int messages = CommandWire::messageTexts(CommandWire::batchText(texts), 1).size();
    for (auto _ : state) {
        for (const CommandWire::Command &command : qAsConst(commands))
            lesson.adapter->sendCommand(int(command.moduleCode), int(command.actionCode), command.payload);
        drain(lesson, lesson.service->messages() + messages);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void wireToCommands(benchmark::State &state)
{
    Lesson lesson = makeLesson(true);
    const QString batch = CommandWire::batchText(commandsOfSize(int(state.range(0))));
    QList<QByteArray> reversed;
    quint32 counter = 0;
    qint64 received = 0;
    QObject::connect(lesson.adapter.get(), &CommandAdapterAgora::sigCommandReceived,
                     [&received](uint, uint, const QString &) { ++received; });
    for (auto _ : state) {
        state.PauseTiming();
        reversed.clear();
        for (const QString &message : CommandWire::messageTexts(batch, ++counter))
            reversed.prepend(message.toUtf8());
        state.ResumeTiming();
        for (const QByteArray &message : qAsConst(reversed))
            lesson.service->m_callback->onMessageChannelReceive("room", "peer", 2, message);
    }
    benchmark::DoNotOptimize(received);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void splitAnchor(benchmark::State &state)
{
    const QString batch = CommandWire::batchText(commandsOfSize(int(state.range(0))));
    for (auto _ : state) {
        const QStringList parts = batch.split(CommandWire::batchMarker());
        benchmark::DoNotOptimize(parts.size());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void registerAll()
{
    benchmark::RegisterBenchmark("enqueue/one/8000", enqueue, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("enqueue/four/8000", enqueue, 4)->UseRealTime()->Unit(benchmark::kMicrosecond);
    for (const int bytes : {4096, 102400, 1048576}) {
        benchmark::RegisterBenchmark("queue_to_wire/ours", queueToWire)->Arg(bytes)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("queue_to_wire/anchor", splitAnchor)->Arg(bytes)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("wire_to_commands/ours", wireToCommands)
            ->Arg(bytes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("wire_to_commands/anchor", splitAnchor)->Arg(bytes)->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The adapter logs its login; keep that out of the user's folders.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    registerAll();
    using Goal = RatioReporter::Goal;
    const auto real = RatioReporter::Clock::Real;
    RatioReporter reporter({{"four", "one", "", 1.0, real, {Goal::AtLeast, 1 / 2.0}},
                            {"ours", "anchor", "", 1.0, real, {Goal::AtLeast, 1 / 3.0}}});
    return runQtBenchmarks(argc, argv, reporter);
}
