// The lesson services' board route under saves, run as the lesson-services
// program runs it: every service on one thread of its own, the clients over
// loopback (signed multipart forms as the client posts them, each on a
// connection of its own as the services answer one request per connection,
// and two signalling members). One set of services serves every benchmark;
// its boards are filled once.
//
// - save/records:<N>/pauses:0: one shape added to a board of N records, timed
//   from the request to its answer (which waits for the disk's sync); the
//   shape is erased again, untimed, so the board keeps its size; most of it
//   is the disk's sync, which other programs' writes slow down. Beside it the
//   CPU time of the services' thread per request, which the relays wait for.
//   Goal, for both: one save at 10 000 records within 2x of 100.
// - save/records:10000/pauses:1: the same after a pause of 1.0-1.3 s before
//   each save, as a teacher pauses between strokes; a board rewritten in each
//   pause would hold the save up. Goal: within 3x of the save without pauses.
// - command/load:<none|saves|reads>: classroom commands relayed from one
//   member to the other one at a time, alone, while both members save and
//   erase a stroke every 50 ms on a board of 1 000 records (ten times as fast
//   as a hand draws), and while a member reads the board of 10 000 records
//   over and over (a late joiner's fetch). Goal: the relay's p99 under each
//   load within 2x of without.
#include "http/tavrohttp.h"
#include "interleavedruns.h"
#include "lessonservices.h"
#include "percentiles.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "repetitionmedians.h"
#include "servicestate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

const QString kAppKey = QStringLiteral("bench-key");
const QString kAdmin = QStringLiteral("/durazud/service_admin_platform/");
const QString kRoom = QStringLiteral("R1001");
const QString kChannel = QStringLiteral("R1001");
// The boards' sizes, each a variant of save.
const std::vector<int64_t> kBoardRecords = {100, 1000, 10000};
constexpr int kBurstBoardRecords = 1000;
// Both members of a lesson end a stroke every 50 ms, and erase it again: ten
// times as fast as a hand draws.
constexpr int kBurstMembers = 2;
constexpr std::chrono::milliseconds kStrokeGap {50};
// A teacher's pause between strokes: past the second after which the board
// service once rewrote the whole board.
constexpr int kPauseMinMs = 1000;
constexpr int kPauseMaxMs = 1300;
constexpr int kPausedSaves = 12;
// The board a late joiner reads.
constexpr int kReadBoardRecords = 10000;
// A whiteboard stroke command as the classroom sends it.
const QString kCommand = QStringLiteral("16|1|") + QString(160, QLatin1Char('s'));

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A stroke of 40 points as the panel stores it, about 900 bytes.
QString strokeRecord(const QString &id)
{
    QString points;
    for (int i = 0; i < 40; ++i)
        points
            += QStringLiteral("%1{\"x\":0.%2,\"y\":0.%3,\"p\":0.5}").arg(i ? "," : "").arg(1000 + i * 7).arg(5000 + i);
    return QStringLiteral(
               "{\"id\":\"%1\",\"type\":1,\"userId\":\"teacher01\",\"pageId\":\"D10010\",\"color\":\"#ff2040\","
               "\"width\":3,\"points\":[%2]}")
        .arg(id, points);
}

// One signed multipart form, as the client posts its board requests, on a
// connection of its own; the answer's body, empty when no whole answer came.
QByteArray postForBody(quint16 port, const QString &operation, const QJsonObject &params)
{
    const QString code = requestSignCode(QDateTime::currentDateTime());
    const QString appId = ServiceState::Settings().appId;
    const QByteArray boundary = "boundary_.oOo._board";
    QByteArray body;
    for (auto param = params.constBegin(); param != params.constEnd(); ++param) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + param.key().toUtf8() + "\"\r\n\r\n"
            + param.value().toString().toUtf8() + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    const QByteArray request = "POST " + (kAdmin + operation).toUtf8()
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary
        + "\r\nappId: " + appId.toUtf8() + "\r\ncode: " + code.toUtf8()
        + "\r\nsign: " + requestSign(params, appId, code, kAppKey).toUtf8()
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buffer[16384];
        ssize_t got = 0;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, int(got));
    }
    ::close(fd);
    const int bodyAt = answer.indexOf("\r\n\r\n");
    return bodyAt < 0 ? QByteArray() : answer.mid(bodyAt + 4);
}

// The same, the answer's envelope.
QJsonObject post(quint16 port, const QString &operation, const QJsonObject &params)
{
    return QJsonDocument::fromJson(postForBody(port, operation, params)).object();
}

// A figure in microseconds, named by what it was measured at.
struct FigureUs
{
    const char *at;
    double us;
};

// Every goal here allows a figure to grow at most twofold from its first
// measure to its second.
const RatioReporter::Goal kAtMostTwofold {RatioReporter::Goal::AtMost, 2};

// The summary's line and the goal's for a figure's growth.
void reportGrowth(const char *key, const char *what, FigureUs first, FigureUs second, const char *goal)
{
    const double ratio = second.us / first.us;
    char line[200];
    std::snprintf(line, sizeof line, "%s (median of runs): %s %.0f us, %s %.0f us; %.2fx (goal: %s)", what, first.at,
                  first.us, second.at, second.us, ratio, kAtMostTwofold.text("%g").c_str());
    RatioReporter::note(key, line);
    RatioReporter::goal(goal, ratio, kAtMostTwofold);
}

// The CPU time of the services' thread so far, in microseconds (its run
// time as the scheduler counts it, to the nanosecond).
double servicesCpuUs()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "lesson-services"
            && schedstat.open(QIODevice::ReadOnly))
            return schedstat.readAll().split(' ').value(0).toDouble() / 1000.0;
    }
    return 0;
}

bool succeeded(const QJsonObject &envelope)
{
    return envelope.value(QStringLiteral("code")).toInt() == 100;
}

QJsonObject boardParams(const QString &fileId, const QString &shapeId)
{
    return {{"roomId", kRoom}, {"type", "0"}, {"fileId", fileId}, {"pageNum", "0"}, {"id", shapeId}};
}

bool addShape(quint16 port, const QString &fileId, const QString &shapeId)
{
    QJsonObject params = boardParams(fileId, shapeId);
    params.insert(QStringLiteral("content"), strokeRecord(shapeId));
    return succeeded(post(port, QStringLiteral("blackboard/add"), params));
}

bool eraseShape(quint16 port, const QString &fileId, const QString &shapeId)
{
    return succeeded(post(port, QStringLiteral("blackboard/del"), boardParams(fileId, shapeId)));
}

// The whole board, as a late joiner fetches it; the envelope is not parsed
// here, so that the reader's own time goes to the services.
bool readBoard(quint16 port, const QString &fileId)
{
    const QByteArray body
        = postForBody(port, QStringLiteral("blackboard/get"), {{"roomId", kRoom}, {"type", "0"}, {"fileId", fileId}});
    return body.startsWith("{\"code\":100,") && body.endsWith('}');
}

QString boardOf(int records)
{
    return QStringLiteral("B%1").arg(records);
}

// The services with their boards filled: one per size a benchmark names.
class FilledServices
{
public:
    // Made on first use and stopped with the application, while it can still
    // hand the stop to the services' thread.
    static FilledServices &instance()
    {
        static FilledServices *services = nullptr;
        if (!services) {
            services = new FilledServices;
            qAddPostRoutine([] { delete services; });
        }
        return *services;
    }
    bool isReady() const { return m_ready; }
    quint16 port() const { return m_services->httpPort(); }
    QString wsUrl() const { return m_services->wsUrl(); }

private:
    FilledServices()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("lessonservices.info=false"));
        LessonServices::Options options;
        options.dataDir = m_data.path();
        options.appKey = kAppKey;
        m_services = std::make_unique<LessonServices>(options);
        m_ready = m_services->startOnThread();
        for (const int64_t records : kBoardRecords)
            m_ready = m_ready && fill(boardOf(int(records)), int(records));
    }

    // Eight connections at a time, so that a large board fills in seconds.
    bool fill(const QString &fileId, int records)
    {
        std::atomic<int> next {0};
        std::atomic<bool> ok {true};
        std::vector<std::thread> fillers;
        for (int i = 0; i < 8; ++i) {
            fillers.emplace_back([&] {
                for (int n = next++; n < records && ok; n = next++)
                    ok = ok && addShape(port(), fileId, QStringLiteral("f%1").arg(n));
            });
        }
        for (std::thread &filler : fillers)
            filler.join();
        return ok;
    }

    QTemporaryDir m_data;
    std::unique_ptr<LessonServices> m_services;
    bool m_ready = false;
};

void save(benchmark::State &state)
{
    FilledServices &services = FilledServices::instance();
    if (!services.isReady()) {
        state.SkipWithError("the services did not start or fill");
        return;
    }
    const QString fileId = boardOf(int(state.range(0)));
    const bool pauses = state.range(1) != 0;
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> pauseMs(kPauseMinMs, kPauseMaxMs);
    const double cpuBeforeUs = servicesCpuUs();
    int n = 0;
    for (auto _ : state) {
        if (pauses)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
        const QString shapeId = QStringLiteral("t%1").arg(n++);
        QElapsedTimer clock;
        clock.start();
        if (!addShape(services.port(), fileId, shapeId)) {
            state.SkipWithError("a save failed");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        if (!eraseShape(services.port(), fileId, shapeId)) {
            state.SkipWithError("an erase failed");
            return;
        }
    }
    const double cpuUs = (servicesCpuUs() - cpuBeforeUs) / double(2 * n);
    state.counters["services_cpu_us_per_request"] = cpuUs;
    if (pauses)
        return;
    keepRepetitionFigure("save cpu", std::to_string(state.range(0)), cpuUs, kBoardRecords.size(),
                         [](const MediansByVariant &medians) {
                             reportGrowth("save cpu", "services thread CPU per board request",
                                          {"100 records", medians.at("100")}, {"10 000 records", medians.at("10000")},
                                          "services thread CPU per board request, 10 000 records over 100");
                         });
}

// Strokes saved and erased by each member at the pace of kStrokeGap, until it ends.
class SaveBurst
{
public:
    SaveBurst(quint16 port, int members)
    {
        for (int i = 0; i < members; ++i) {
            m_savers.emplace_back([this, port, i] {
                const QString fileId = boardOf(kBurstBoardRecords);
                auto next = std::chrono::steady_clock::now();
                for (int n = 0; !m_stop; ++n) {
                    const QString shapeId = QStringLiteral("burst%1-%2").arg(i).arg(n);
                    if (!addShape(port, fileId, shapeId) || !eraseShape(port, fileId, shapeId))
                        m_failed = true;
                    m_saves += 2;
                    next += kStrokeGap;
                    std::this_thread::sleep_until(next);
                }
            });
        }
    }
    ~SaveBurst()
    {
        m_stop = true;
        for (std::thread &saver : m_savers)
            saver.join();
    }
    int saves() const { return m_saves; }
    bool failed() const { return m_failed; }

private:
    std::vector<std::thread> m_savers;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_failed {false};
    std::atomic<int> m_saves {0};
};

// The board of 10 000 records read by one member over and over, until it ends.
class ReadLoop
{
public:
    explicit ReadLoop(quint16 port)
        : m_reader([this, port] {
            while (!m_stop) {
                if (!readBoard(port, boardOf(kReadBoardRecords)))
                    m_failed = true;
                ++m_reads;
            }
        })
    { }
    ~ReadLoop()
    {
        m_stop = true;
        m_reader.join();
    }
    int reads() const { return m_reads; }
    bool failed() const { return m_failed; }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_failed {false};
    std::atomic<int> m_reads {0};
    std::thread m_reader; // last: it starts once the rest is made
};

// Spins this thread's event loop until done() holds; false after 10 s.
bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (clock.hasExpired(10000))
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A signalling member on this thread, logged in and in the lesson's channel.
class Member
{
public:
    Member(const QString &wsUrl, quint16 httpPort, const QString &account, quint32 uid)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QString op = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("op")).toString();
            ++m_received[op];
        });
        const QJsonObject tokens
            = post(httpPort, QStringLiteral("createSignalingToken"),
                   {{"channelName", kChannel}, {"account", account}, {"uuidName", QString::number(uid)}});
        const QString token
            = tokens.value(QStringLiteral("data")).toObject().value(QStringLiteral("signalingToken")).toString();
        m_socket.open(QUrl(wsUrl + QStringLiteral("/signalling")));
        m_ready = waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
        m_socket.sendTextMessage(compact({{"op", "login"}, {"account", account}, {"token", token}}));
        m_ready = m_ready && waitUntil([this] { return m_received.value(QStringLiteral("loginSuccess")) == 1; });
        m_socket.sendTextMessage(compact({{"op", "join"}, {"channel", kChannel}}));
        m_ready = m_ready && waitUntil([this] { return m_received.value(QStringLiteral("joined")) == 1; });
    }
    bool isReady() const { return m_ready; }
    void send(int n)
    {
        m_socket.sendTextMessage(compact({{"op", "send"}, {"channel", kChannel}, {"id", n}, {"text", kCommand}}));
    }
    int messages() const { return m_received.value(QStringLiteral("message")); }

private:
    QWebSocket m_socket;
    QHash<QString, int> m_received; // by op
    bool m_ready = false;
};

enum class Load { None, Saves, Reads };

void command(benchmark::State &state, Load load)
{
    FilledServices &services = FilledServices::instance();
    if (!services.isReady()) {
        state.SkipWithError("the services did not start or fill");
        return;
    }
    Member sender(services.wsUrl(), services.port(), QStringLiteral("teacher01@orbi.example"), 10001);
    Member receiver(services.wsUrl(), services.port(), QStringLiteral("S20001"), 20001);
    if (!sender.isReady() || !receiver.isReady()) {
        state.SkipWithError("the members did not join");
        return;
    }
    std::unique_ptr<SaveBurst> burst;
    if (load == Load::Saves)
        burst = std::make_unique<SaveBurst>(services.port(), kBurstMembers);
    std::unique_ptr<ReadLoop> reads;
    if (load == Load::Reads)
        reads = std::make_unique<ReadLoop>(services.port());
    QElapsedTimer loadClock;
    loadClock.start();
    const double cpuBeforeUs = servicesCpuUs();
    std::vector<double> samplesUs;
    int n = 0;
    for (auto _ : state) {
        const int before = receiver.messages();
        QElapsedTimer clock;
        clock.start();
        sender.send(n++);
        if (!waitUntil([&] { return receiver.messages() > before; })) {
            state.SkipWithError("a command was lost");
            return;
        }
        samplesUs.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    const double loadSeconds = double(loadClock.nsecsElapsed()) * 1e-9;
    if (burst) {
        state.counters["board_requests_per_s"] = burst->saves() / loadSeconds;
        if (burst->failed()) {
            state.SkipWithError("a save of the burst failed");
            return;
        }
    }
    if (reads) {
        state.counters["board_reads_per_s"] = reads->reads() / loadSeconds;
        state.counters["services_cpu_ms_per_read"]
            = (servicesCpuUs() - cpuBeforeUs) / 1000.0 / std::max(1, reads->reads());
        if (reads->failed()) {
            state.SkipWithError("a read of the board failed");
            return;
        }
    }
    const double p99 = percentile(samplesUs, 0.99);
    state.counters["p99_us"] = p99;
    const char *variant = load == Load::None ? "none" : load == Load::Saves ? "saves" : "reads";
    keepRepetitionFigure("p99", variant, p99, 3, [](const MediansByVariant &medians) {
        reportGrowth("p99", "command p99", {"alone", medians.at("none")},
                     {"during a burst of saves", medians.at("saves")},
                     "command p99 during a burst of saves over without");
        reportGrowth("p99 reads", "command p99", {"alone", medians.at("none")},
                     {"while a board of 10 000 records is read", medians.at("reads")},
                     "command p99 while a board of 10 000 records is read over without");
    });
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("save", save)
        ->ArgNames({"records", "pauses"})
        ->ArgsProduct({kBoardRecords, {0}})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // A few saves, each after its pause: the pauses are most of the run.
    benchmark::RegisterBenchmark("save", save)
        ->ArgNames({"records", "pauses"})
        ->Args({kBoardRecords.back(), 1})
        ->Iterations(kPausedSaves)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const auto &[name, load] : {std::pair {"command/load:none", Load::None},
                                     {"command/load:saves", Load::Saves},
                                     {"command/load:reads", Load::Reads}}) {
        benchmark::RegisterBenchmark(name, command, load)
            ->Iterations(2000)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    RatioReporter reporter({
        {"records:100", "records:1000", "cost of one save at 1 000 records over 100", 1.0, RatioReporter::Clock::Real,
         kAtMostTwofold},
        {"records:100", "records:10000", "cost of one save at 10 000 records over 100", 1.0, RatioReporter::Clock::Real,
         kAtMostTwofold},
        {"pauses:0",
         "pauses:1",
         "one save after a pause of 1.0-1.3 s over one without pauses",
         1.0,
         RatioReporter::Clock::Real,
         {RatioReporter::Goal::AtMost, 3}},
    });
    InterleavedRuns runs(argc, argv, 5);
    return runQtBenchmarks(runs.argc(), runs.argv(), reporter);
}
