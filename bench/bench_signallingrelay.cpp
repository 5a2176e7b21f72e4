// Classroom commands through the lesson services' signalling relay, from one
// logged-in member of a channel to the other, against a plain websocket
// forwarder (a QWebSocketServer that sends each text on to the other links)
// in the same run. Each server runs on a thread of its own, as in the
// lesson-services program, and so does each client, as the two members of a
// lesson are two programs: a member reads what comes back to it (the
// relay's acknowledgement and its own copy) beside, not before, what the
// other member reads. Every benchmark runs in interleaved repetitions and
// stands by its median, the p99s included.
//
// - command/<relay|forwarder>/latency: one command at a time, timed from the
//   send to its arrival at the other member; the summary gives the p99 of
//   each and their ratio. The goal: the relay's p99 within 2x the forwarder's.
// - command/<relay|forwarder>/burst:200: 200 commands handed to the link at
//   once, until the last has arrived. The goal: the relay's throughput at
//   least 0.8x. The client's building of the commands beforehand and its
//   clearing of what arrived afterwards are the same for both servers and
//   are not in the burst's time; the summary gives them, and the servers' own
//   CPU time per command (its thread's, until the sender too has what the
//   server sends it back).
//
// Both servers write without delay (TCP_NODELAY), as the lesson services do.
#include "interleavedruns.h"
#include "percentiles.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "repetitionmedians.h"
#include "servicestate.h"
#include "signallingrelay.h"
#include "threadcputime.h"
#include "websocketlistener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const QString kChannel = QStringLiteral("room");
// A whiteboard stroke command as the classroom sends it.
const QString kCommand = QStringLiteral("16|1|") + QString(160, QLatin1Char('s'));

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Runs work on the server thread and waits for it.
void onThread(QObject *context, const std::function<void()> &work)
{
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

// A server or a client on a thread of its own; subclasses build it there
// (setUp gives the port it listens on, if any).
class ThreadHost
{
public:
    virtual ~ThreadHost() = default;
    quint16 port() const { return m_port; }
    // The CPU time its thread has used so far.
    double cpuSeconds() const { return threadCpuSeconds(m_cpuClock); }

protected:
    // From the subclass's destructor, while its members still live.
    void stop()
    {
        onThread(m_context, [this] { tearDown(); });
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }
    void start()
    {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        onThread(m_context, [this] {
            pthread_getcpuclockid(pthread_self(), &m_cpuClock);
            m_port = setUp();
        });
    }
    QObject *context() const { return m_context; }
    virtual quint16 setUp() = 0;
    virtual void tearDown() = 0;

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    quint16 m_port = 0;
    clockid_t m_cpuClock = CLOCK_THREAD_CPUTIME_ID;
};

class RelayServer : public ThreadHost
{
public:
    RelayServer() { start(); }
    ~RelayServer() override { stop(); }

    QString issueToken(const QString &account)
    {
        QString token;
        onThread(context(), [&] {
            token = m_state->tokens().issue({TokenStore::Signalling, account, QString(), 0, m_state->nowMs() + 3600000},
                                            m_state->nowMs());
        });
        return token;
    }

protected:
    quint16 setUp() override
    {
        ServiceState::Settings settings;
        settings.dataDir = m_data.path();
        m_state = std::make_unique<ServiceState>(Fixture::builtIn(), settings);
        m_relay = std::make_unique<SignallingRelay>(m_state.get());
        m_listener = std::make_unique<WebSocketListener>(nullptr, m_relay.get(), nullptr);
        QString error;
        return m_listener->listen(0, &error) ? m_listener->port() : 0;
    }
    void tearDown() override
    {
        m_listener.reset();
        m_relay.reset();
        m_state.reset();
    }

private:
    QTemporaryDir m_data;
    std::unique_ptr<ServiceState> m_state;
    std::unique_ptr<SignallingRelay> m_relay;
    std::unique_ptr<WebSocketListener> m_listener;
};

class ForwarderServer : public ThreadHost
{
public:
    ForwarderServer() { start(); }
    ~ForwarderServer() override { stop(); }

protected:
    quint16 setUp() override
    {
        m_server = std::make_unique<QWebSocketServer>(QStringLiteral("forwarder"), QWebSocketServer::NonSecureMode);
        QObject::connect(m_server.get(), &QWebSocketServer::newConnection, m_server.get(), [this] {
            while (QWebSocket *link = m_server->nextPendingConnection()) {
                link->setParent(m_server.get());
                m_links.push_back(link);
                QObject::connect(link, &QWebSocket::textMessageReceived, link, [this, link](const QString &text) {
                    for (QWebSocket *other : m_links) {
                        if (other != link)
                            other->sendTextMessage(text);
                    }
                });
            }
        });
        if (!m_server->listen(QHostAddress::LocalHost))
            return 0;
        // The links take the option from the listening socket, as the relay's do.
        const int on = 1;
        setsockopt(int(m_server->nativeDescriptor()), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return m_server->serverPort();
    }
    void tearDown() override { m_server.reset(); }

private:
    std::unique_ptr<QWebSocketServer> m_server;
    std::vector<QWebSocket *> m_links;
};

// A client link on a thread of its own that keeps what arrives: the members
// of a lesson are clients of their own, so the sender reads its
// acknowledgements and its own copies beside the receiver's commands, not
// before them on one shared thread.
class Member : public ThreadHost
{
public:
    Member() { start(); }
    ~Member() override { stop(); }

    bool open(const QString &url)
    {
        onThread(context(), [&] { m_socket->open(QUrl(url)); });
        return waitFor([this] { return m_connected; });
    }
    void send(const QString &text) { sendAll({text}); }
    // Hands the texts to the link together, as a client sends a burst.
    void sendAll(std::vector<QString> texts)
    {
        QMetaObject::invokeMethod(
            context(),
            [this, texts = std::move(texts)] {
                for (const QString &text : texts)
                    m_socket->sendTextMessage(text);
            },
            Qt::QueuedConnection);
    }
    // Waits for a text whose op is `op`, dropping what came before it.
    bool expectOp(const QString &op)
    {
        return waitFor(
            [&] {
                while (!m_texts.empty()) {
                    const QString text = m_texts.front();
                    m_texts.erase(m_texts.begin());
                    if (QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("op")).toString() == op)
                        return true;
                }
                return false;
            },
            1);
    }
    // Waits until `count` texts have arrived since the last forget().
    bool expect(size_t count)
    {
        return waitFor([&] { return m_texts.size() >= count; }, count);
    }
    void forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.clear();
    }

protected:
    quint16 setUp() override
    {
        m_socket = std::make_unique<QWebSocket>();
        QObject::connect(m_socket.get(), &QWebSocket::connected, [this] { arrived([this] { m_connected = true; }); });
        QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived,
                         [this](const QString &text) { arrived([&] { m_texts.push_back(text); }); });
        return 0;
    }
    void tearDown() override { m_socket.reset(); }

private:
    void arrived(const std::function<void()> &keep)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        keep();
        // The waiter is woken only once enough has arrived, so that a burst
        // does not wake the benchmark's thread for every text.
        if (m_connected && m_texts.size() >= m_wakeAt)
            m_changed.notify_one();
    }
    // The benchmark's thread sleeps until `wakeAt` texts are kept, then
    // checks `done` (under the lock).
    bool waitFor(const std::function<bool()> &done, size_t wakeAt = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wakeAt = wakeAt;
        const bool met = m_changed.wait_for(lock, std::chrono::seconds(10), done);
        m_wakeAt = std::numeric_limits<size_t>::max();
        return met;
    }

    std::unique_ptr<QWebSocket> m_socket;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_wakeAt = std::numeric_limits<size_t>::max();
    bool m_connected = false;
    std::vector<QString> m_texts;
};

// Two members ready to exchange commands through one kind of server.
struct Room
{
    std::unique_ptr<ThreadHost> server;
    Member sender;
    Member receiver;
    std::function<QString(int)> command; // what the sender sends for command n
    int senderCopies = 0; // what the server sends the sender back per command
};

std::unique_ptr<Room> relayRoom()
{
    auto room = std::make_unique<Room>();
    auto *relay = new RelayServer;
    room->server.reset(relay);
    const QString url = QStringLiteral("ws://127.0.0.1:%1/signalling").arg(relay->port());
    int uid = 0;
    for (Member *member : {&room->sender, &room->receiver}) {
        const QString account = QStringLiteral("member%1").arg(++uid);
        if (!member->open(url))
            return nullptr;
        // Named as the client names its login: the relay then remembers
        // each command it hands on, as it does in a lesson.
        member->send(json({{"op", "login"},
                           {"account", account},
                           {"token", relay->issueToken(account)},
                           {"session", QStringLiteral("%1-session").arg(account)}}));
        if (!member->expectOp(QStringLiteral("loginSuccess")))
            return nullptr;
        member->send(json({{"op", "join"}, {"channel", kChannel}}));
        if (!member->expectOp(QStringLiteral("joined")))
            return nullptr;
    }
    room->command = [](int n) {
        return json({{"op", "send"}, {"channel", kChannel}, {"id", n}, {"text", kCommand}});
    };
    room->senderCopies = 2; // its acknowledgement and its own copy
    return room;
}

std::unique_ptr<Room> forwarderRoom()
{
    auto room = std::make_unique<Room>();
    auto *forwarder = new ForwarderServer;
    room->server.reset(forwarder);
    const QString url = QStringLiteral("ws://127.0.0.1:%1/").arg(forwarder->port());
    if (!room->sender.open(url) || !room->receiver.open(url))
        return nullptr;
    // The same text the relay's member sends, so both carry the same bytes.
    room->command = [](int n) {
        return json({{"op", "send"}, {"channel", kChannel}, {"id", n}, {"text", kCommand}});
    };
    return room;
}

std::unique_ptr<Room> makeRoom(bool relay)
{
    return relay ? relayRoom() : forwarderRoom();
}

// printf's formatting into a string, for the summary's lines.
__attribute__((format(printf, 1, 2))) std::string formatted(const char *format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

// Keeps a repetition's figure; once both servers have one, the summary's line
// for it is `describe` of the medians of both (relay, forwarder).
void keepFigure(const std::string &name, bool relay, double value,
                const std::function<std::string(double, double)> &describe)
{
    keepRepetitionFigure(name, relay ? "relay" : "forwarder", value, 2, [&](const MediansByVariant &medians) {
        RatioReporter::note(name, describe(medians.at("relay"), medians.at("forwarder")));
    });
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void latency(benchmark::State &state, bool relay)
{
    std::unique_ptr<Room> room = makeRoom(relay);
    if (!room) {
        state.SkipWithError("no room");
        return;
    }
    room->receiver.forget();
    std::vector<double> samplesUs;
    QElapsedTimer clock;
    int n = 0;
    for (auto _ : state) {
        clock.start();
        room->sender.send(room->command(n++));
        if (!room->receiver.expect(1)) {
            state.SkipWithError("command lost");
            return;
        }
        samplesUs.push_back(double(clock.nsecsElapsed()) / 1000.0);
        room->receiver.forget();
        // The sender's own copies (its acknowledgement and the echo) are
        // not timed; its thread reads them as a client does.
        room->sender.forget();
    }
    const double p99 = percentile(samplesUs, 0.99);
    state.counters["p99_us"] = p99;
    keepFigure("p99", relay, p99, [](double relayUs, double forwarderUs) {
        RatioReporter::goal("command p99 through the relay, the forwarder's over the relay's", forwarderUs / relayUs,
                            {RatioReporter::Goal::AtLeast, 0.5});
        return formatted("command p99 (median of runs): relay %.0f us, forwarder %.0f us; forwarder's over the "
                         "relay's %.2fx",
                         relayUs, forwarderUs, forwarderUs / relayUs);
    });
}

void burst(benchmark::State &state, bool relay)
{
    std::unique_ptr<Room> room = makeRoom(relay);
    if (!room) {
        state.SkipWithError("no room");
        return;
    }
    const int count = int(state.range(0));
    room->receiver.forget();
    room->sender.forget();
    int n = 0;
    double clientSeconds = 0;
    double serverSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::vector<QString> commands;
        for (int i = 0; i < count; ++i)
            commands.push_back(room->command(n++));
        clientSeconds += secondsSince(start);

        const double serverBefore = room->server->cpuSeconds();
        start = std::chrono::steady_clock::now();
        room->sender.sendAll(std::move(commands));
        if (!room->receiver.expect(size_t(count))) {
            state.SkipWithError("commands lost");
            return;
        }
        state.SetIterationTime(secondsSince(start));
        if (!room->sender.expect(size_t(count * room->senderCopies))) {
            state.SkipWithError("the sender's copies lost");
            return;
        }
        serverSeconds += room->server->cpuSeconds() - serverBefore;

        start = std::chrono::steady_clock::now();
        room->receiver.forget();
        room->sender.forget();
        clientSeconds += secondsSince(start);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    const double bursts = double(state.iterations());
    state.counters["server_cpu_us_per_command"] = serverSeconds / bursts / count * 1e6;
    state.counters["client_us"] = clientSeconds / bursts * 1e6;
    keepFigure("server cpu", relay, serverSeconds / bursts / count * 1e6, [](double relayUs, double forwarderUs) {
        return formatted("server's own CPU per command (median of runs): relay %.1f us, forwarder %.1f us; "
                         "forwarder's over the relay's %.2fx (the relay sends three messages per command, the "
                         "forwarder one)",
                         relayUs, forwarderUs, forwarderUs / relayUs);
    });
    keepFigure("client", relay, clientSeconds / bursts * 1e6, [count](double relayUs, double forwarderUs) {
        return formatted("client's building and clearing of a burst of %d commands, not in the burst's time (median "
                         "of runs): relay %.0f us, forwarder %.0f us",
                         count, relayUs, forwarderUs);
    });
}

} // namespace

int main(int argc, char **argv)
{
    for (const auto &[name, relay] : {std::pair {"command/relay", true}, {"command/forwarder", false}}) {
        benchmark::RegisterBenchmark((std::string(name) + "/latency").c_str(), latency, relay)
            ->Iterations(2000)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string(name) + "/burst").c_str(), burst, relay)
            ->ArgName("commands")
            ->Arg(200)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter({{"relay",
                             "forwarder",
                             "relay against a plain websocket forwarder",
                             1.0,
                             RatioReporter::Clock::Real,
                             {RatioReporter::Goal::AtLeast, 0.8, "burst"}}});
    InterleavedRuns runs(argc, argv);
    return runQtBenchmarks(runs.argc(), runs.argv(), reporter);
}
