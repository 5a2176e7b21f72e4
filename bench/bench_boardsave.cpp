// The lesson services' board route under saves, run as the lesson-services
// program runs it: every service on one thread of its own, the clients over
// loopback (signed multipart forms as the client posts them, each on a
// connection of its own as the services answer one request per connection,
// and two signalling members). One set of services serves every benchmark;
// its boards are filled once, and the services started again on them, as
// after a lesson, so that every board starts folded, its journal empty.
//
// - save/records:<N>/pauses:0: one shape added to a board of N records, timed
//   from the request to its answer (which waits for the disk's sync); the
//   shape is erased again, untimed, so the board keeps its size; most of it
//   is the disk's sync, which other programs' writes slow down. Beside it the
//   CPU time of the services' thread per request, which the relays wait for.
//   Goal, for both: one save at 10 000 records within 2x of 100.
// - pause/board: the same at 10 000 records after a pause of 1.0-1.3 s, as a
//   teacher pauses between strokes; a board rewritten in each pause would
//   hold the save up. pause/append: a plain append of as many bytes with
//   fdatasync to a file of its own after the same pause, since the disk
//   itself answers slower after a pause. Goal: the save within 3x of it.
// - pace: a board of 6 MB taking a save of 20 KB every 25 ms on a timer, as
//   strokes come, whatever the answers, until its journal has been folded
//   into its snapshot and 2 s on; then as many of the same saves at the same
//   pace to a board that no fold comes due on: the same road without a fold;
//   then as many plain appends of 20 KB with fdatasync to a file of its own
//   at that pace: what the disk itself takes. Each timed from when it was due
//   to its end. Goal: the worst and the fifth worst save across the fold each
//   within 3x of those without one.
// - command/load:<none|saves|reads>: classroom commands relayed from one
//   member to the other one at a time, alone, while both members save and
//   erase a stroke every 50 ms on a board of 1 000 records (ten times as fast
//   as a hand draws), and while a member reads the board of 10 000 records
//   over and over (a late joiner's fetch): at least 2 000 commands, and
//   under reads as many as it takes for 3 reads to finish while they are
//   timed, from the end of a first read on. Goals: the relay's p99 during
//   saves within 2x of alone; the worst of its first 2 000 commands while
//   reads run within 2x of the worst of 2 000 alone (of as many, as the worst
//   grows with their number), since a read that holds the relay up holds
//   only the few commands that came meanwhile, which a p99 leaves out.
#include "boardfiles.h"
#include "http/tavrohttp.h"
#include "interleavedruns.h"
#include "lessonservices.h"
#include "percentiles.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "repetitionmedians.h"
#include "servicestate.h"
#include "storednames.h"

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
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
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
constexpr int kPausedSaves = 8;
// A board of 6 MB taking a save of 20 KB every 25 ms, its saves replacing
// its shapes in turn so that it keeps its size.
const QString kPacedBoard = QStringLiteral("P6MB");
constexpr int kPacedBoardRecords = 300;
constexpr int kPacedRecordPoints = 640; // about 20 KB
constexpr std::chrono::milliseconds kPaceGap {25};
// A board of as large records, four times as many: no fold comes due on it
// within the paced runs, as a fold waits for a journal to outgrow twice its board.
const QString kQuietBoard = QStringLiteral("Q24MB");
constexpr int kQuietBoardRecords = 4 * kPacedBoardRecords;
// Each takes a minute; their medians stand, as one run's worst may be a hiccup of a busy machine.
constexpr int kPacedRuns = 3;
// The longest a paced run waits for a fold, and how long it goes on after one.
constexpr std::chrono::seconds kFoldWait {90};
constexpr std::chrono::seconds kAfterFold {2};
// Paced calls held up at once: past it, a call goes out late, though timed from when it was due.
constexpr int kPacedInFlight = 128;
// The first paced call is due this long after its pool of threads is made,
// once they all wait: their making held the first calls up on a busy machine.
constexpr std::chrono::milliseconds kPacedLead {500};
// The board a late joiner reads.
constexpr int kReadBoardRecords = 10000;
// Commands timed at least, and the reads that finish while they are timed.
constexpr int kTimedCommands = 2000;
constexpr int kReadsWhileTimed = 3;
constexpr std::chrono::seconds kReadsWait {60};
// A whiteboard stroke command as the classroom sends it.
const QString kCommand = QStringLiteral("16|1|") + QString(160, QLatin1Char('s'));

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A stroke as the panel stores it: of 40 points, about 900 bytes.
QString strokeRecord(const QString &id, int pointCount = 40)
{
    QString points;
    for (int i = 0; i < pointCount; ++i)
        points += QStringLiteral("%1{\"x\":0.%2,\"y\":0.%3,\"p\":0.5}")
                      .arg(i ? "," : "")
                      .arg(1000 + i * 7 % 9000)
                      .arg(5000 + i % 5000);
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

// Adds the shape, or replaces the board's shape of that id.
bool addShape(quint16 port, const QString &fileId, const QString &shapeId, int pointCount = 40)
{
    QJsonObject params = boardParams(fileId, shapeId);
    params.insert(QStringLiteral("content"), strokeRecord(shapeId, pointCount));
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

// The services with their boards filled: one per size a benchmark names, and the paced one.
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
    // A file of the benchmark's own beside the boards, on the same disk.
    QString pathOf(const QString &name) const { return m_data.filePath(name); }
    // The board's files, among them the snapshot its fold writes anew.
    BoardFiles filesOf(const QString &fileId) const
    {
        return BoardFiles(m_data.filePath(QStringLiteral("boards")), QStringLiteral("%1/0-%2").arg(kRoom, fileId));
    }

private:
    FilledServices()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("lessonservices.info=false"));
        m_ready = start();
        for (const int64_t records : kBoardRecords)
            m_ready = m_ready && fill(boardOf(int(records)), int(records), 40);
        m_ready = m_ready && fill(kPacedBoard, kPacedBoardRecords, kPacedRecordPoints);
        m_ready = m_ready && fill(kQuietBoard, kQuietBoardRecords, kPacedRecordPoints);
        // Their end folds every journal: a fold comes due only as far into a run as a board's size says.
        m_ready = m_ready && start();
    }

    // Ends the services that run, if any, and starts them on the same data.
    bool start()
    {
        m_services.reset();
        LessonServices::Options options;
        options.dataDir = m_data.path();
        options.appKey = kAppKey;
        m_services = std::make_unique<LessonServices>(options);
        return m_services->startOnThread();
    }

    // Eight connections at a time, so that a large board fills in seconds.
    bool fill(const QString &fileId, int records, int pointCount)
    {
        std::atomic<int> next {0};
        std::atomic<bool> ok {true};
        std::vector<std::thread> fillers;
        for (int i = 0; i < 8; ++i) {
            fillers.emplace_back([&] {
                for (int n = next++; n < records && ok; n = next++)
                    ok = ok && addShape(port(), fileId, QStringLiteral("f%1").arg(n), pointCount);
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

// A plain file that bytes are appended to, each append made durable with
// fdatasync: the floor under a save's wait for the disk.
class PlainAppends
{
public:
    explicit PlainAppends(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    { }
    ~PlainAppends()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool append(const QByteArray &bytes) const { return m_fd >= 0 && writeAll(m_fd, bytes) && ::fdatasync(m_fd) == 0; }

private:
    int m_fd;
};

// The services, ready; null when they did not start or fill, and the benchmark says so.
FilledServices *readyServices(benchmark::State &state)
{
    FilledServices &services = FilledServices::instance();
    if (services.isReady())
        return &services;
    state.SkipWithError("the services did not start or fill");
    return nullptr;
}

// Times the save of one shape to the board; the shape is erased again,
// untimed, so that the board keeps its size.
bool timeSave(benchmark::State &state, quint16 port, const QString &fileId, const QString &shapeId)
{
    QElapsedTimer clock;
    clock.start();
    if (!addShape(port, fileId, shapeId)) {
        state.SkipWithError("a save failed");
        return false;
    }
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    if (!eraseShape(port, fileId, shapeId)) {
        state.SkipWithError("an erase failed");
        return false;
    }
    return true;
}

void save(benchmark::State &state)
{
    FilledServices *services = readyServices(state);
    if (!services)
        return;
    const QString fileId = boardOf(int(state.range(0)));
    const double cpuBeforeUs = servicesCpuUs();
    int n = 0;
    for (auto _ : state) {
        if (!timeSave(state, services->port(), fileId, QStringLiteral("t%1").arg(n++)))
            return;
    }
    const double cpuUs = (servicesCpuUs() - cpuBeforeUs) / double(2 * n);
    state.counters["services_cpu_us_per_request"] = cpuUs;
    keepRepetitionFigure("save cpu", std::to_string(state.range(0)), cpuUs, kBoardRecords.size(),
                         [](const MediansByVariant &medians) {
                             reportGrowth("save cpu", "services thread CPU per board request",
                                          {"100 records", medians.at("100")}, {"10 000 records", medians.at("10000")},
                                          "services thread CPU per board request, 10 000 records over 100");
                         });
}

// Waits as long as a teacher pauses between strokes.
class TeacherPause
{
public:
    void wait() { std::this_thread::sleep_for(std::chrono::milliseconds(m_ms(m_random))); }

private:
    std::mt19937 m_random {std::random_device {}()};
    std::uniform_int_distribution<int> m_ms {kPauseMinMs, kPauseMaxMs};
};

void pausedSave(benchmark::State &state)
{
    FilledServices *services = readyServices(state);
    if (!services)
        return;
    TeacherPause pause;
    int n = 0;
    for (auto _ : state) {
        pause.wait();
        if (!timeSave(state, services->port(), boardOf(int(kBoardRecords.back())), QStringLiteral("t%1").arg(n++)))
            return;
    }
}

// As many bytes as the paused save's shape, appended after the same pause.
void pausedAppend(benchmark::State &state)
{
    FilledServices *services = readyServices(state);
    if (!services)
        return;
    const PlainAppends file(services->pathOf(QStringLiteral("paused-appends")));
    const QByteArray line = strokeRecord(QStringLiteral("t0")).toUtf8() + '\n';
    TeacherPause pause;
    for (auto _ : state) {
        pause.wait();
        QElapsedTimer clock;
        clock.start();
        if (!file.append(line)) {
            state.SkipWithError("a plain append failed");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    }
}

// Calls made one every period on a timer, whatever became of those before:
// each on a thread of its own of a pool, timed from when it was due to its
// end. A call due while every thread is held up goes out late, still timed
// from when it was due.
class PacedCalls
{
public:
    // call(n) makes the n-th call, the first `count` of them; false when it failed.
    PacedCalls(std::chrono::milliseconds period, std::function<bool(int n)> call,
               int count = std::numeric_limits<int>::max())
    {
        for (int i = 0; i < kPacedInFlight; ++i) {
            m_threads.emplace_back([this, period, call, count] {
                for (int n = m_next++; n < count; n = m_next++) {
                    const auto due = m_start + n * period;
                    {
                        std::unique_lock<std::mutex> lock(m_mutex);
                        if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
                            return;
                    }
                    const bool ok = call(n);
                    const double ms
                        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count();
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_ms.push_back(ms);
                    m_failed = m_failed || !ok;
                }
            });
        }
    }
    ~PacedCalls() { stop(); }
    // Stops calling and waits for the calls made; their times in milliseconds, in no order.
    std::vector<double> stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        return finish();
    }
    // Waits for every call to be made; their times as stop() gives them.
    std::vector<double> finish()
    {
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
        return m_ms;
    }
    bool failed() const { return m_failed; }
    // When the first call is due.
    std::chrono::steady_clock::time_point start() const { return m_start; }

private:
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now() + kPacedLead;
    std::atomic<int> m_next {0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // under m_mutex
    std::vector<double> m_ms; // under m_mutex
    bool m_failed = false; // under m_mutex; read once stopped
    std::vector<std::thread> m_threads; // last: they start once the rest is made
};

// A file as it lies on disk: another one once it has been written anew in its place.
struct FileIdentity
{
    explicit FileIdentity(const QString &path)
    {
        struct stat status
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
            inode = status.st_ino;
            modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        }
    }
    bool operator!=(const FileIdentity &other) const { return inode != other.inode || modifiedNs != other.modifiedNs; }
    ino_t inode = 0;
    qint64 modifiedNs = 0;
};

// The worst, the fifth worst and the median of a run's times.
struct WorstTimes
{
    explicit WorstTimes(std::vector<double> ms)
    {
        std::sort(ms.begin(), ms.end(), std::greater<>());
        worst = ms.empty() ? 0 : ms.front();
        fifthWorst = ms.size() < 5 ? worst : ms[4];
        median = ::median(ms);
        count = ms.size();
    }
    size_t count;
    double worst;
    double fifthWorst;
    double median;
};

void countTimes(benchmark::State &state, const std::string &what, const WorstTimes &times)
{
    state.counters[what + "_worst_ms"] = times.worst;
    state.counters[what + "_fifth_worst_ms"] = times.fifthWorst;
    state.counters[what + "_median_ms"] = times.median;
}

// Whether a fold of the board ran since its snapshot was as `before`: switched in, or under way beside it.
bool foldRanSince(const BoardFiles &files, const FileIdentity &before)
{
    return FileIdentity(files.snapshotPath()) != before || QFile::exists(files.nextSnapshotPath());
}

// The n-th save of a paced run to the board: a shape of 20 KB, replacing its shapes in turn.
std::function<bool(int n)> pacedSaveTo(quint16 port, const QString &fileId, int records)
{
    return [port, fileId, records](int n) {
        return addShape(port, fileId, QStringLiteral("f%1").arg(n % records), kPacedRecordPoints);
    };
}

// One figure of the paced runs' times (their worst, say), kept for each run
// by what was timed and reported as the medians of the runs so far; judged
// across the fold against no fold running, when `judged`.
void keepPacedFigure(const std::string &figure, double acrossFoldMs, double withoutFoldMs, double appendsMs,
                     bool judged)
{
    const std::pair<const char *, double> timed[]
        = {{"across", acrossFoldMs}, {"without", withoutFoldMs}, {"append", appendsMs}};
    for (const auto &[variant, ms] : timed) {
        keepRepetitionFigure(
            "paced " + figure, variant, ms, std::size(timed), [figure, judged](const MediansByVariant &medians) {
                const RatioReporter::Goal goal {RatioReporter::Goal::AtMost, 3};
                const double ratio = medians.at("across") / medians.at("without");
                const std::string goalText = judged ? " (goal: " + goal.text("%g") + ")" : "";
                char line[400];
                std::snprintf(
                    line, sizeof line,
                    "%s save of 20 KB every 25 ms to a board of 6 MB (median of runs): across a fold %.1f ms, "
                    "as many with no fold running %.1f ms, %.2fx%s; as many plain appends with fdatasync at "
                    "that pace, the disk's own cost: %.1f ms",
                    figure.c_str(), medians.at("across"), medians.at("without"), ratio, goalText.c_str(),
                    medians.at("append"));
                RatioReporter::note("paced " + figure, line);
                if (judged)
                    RatioReporter::goal(figure + " save every 25 ms across a fold over the " + figure
                                            + " of as many with no fold running",
                                        ratio, goal);
            });
    }
}

void pacedSaves(benchmark::State &state)
{
    FilledServices *services = readyServices(state);
    if (!services)
        return;
    const quint16 port = services->port();
    const BoardFiles paced = services->filesOf(kPacedBoard);
    const BoardFiles quiet = services->filesOf(kQuietBoard);
    const QByteArray appended = strokeRecord(QStringLiteral("f0"), kPacedRecordPoints).toUtf8() + '\n';
    for (auto _ : state) {
        const FileIdentity unfolded(paced.snapshotPath());
        PacedCalls saves(kPaceGap, pacedSaveTo(port, kPacedBoard, kPacedBoardRecords));
        const auto giveUp = saves.start() + kFoldWait;
        while (!(FileIdentity(paced.snapshotPath()) != unfolded) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(kPaceGap);
        const bool folded = FileIdentity(paced.snapshotPath()) != unfolded;
        if (folded)
            std::this_thread::sleep_for(kAfterFold);
        const WorstTimes saved(saves.stop());
        state.SetIterationTime(saved.median / 1000);
        if (!folded || saves.failed()) {
            state.SkipWithError(!folded ? "no fold came" : "a paced save failed");
            return;
        }
        // The anchors come afterwards, not beside: the fold's own writes
        // would hold their syncs up as well, and hide what it makes saves wait.
        const FileIdentity quietBefore(quiet.snapshotPath());
        PacedCalls quietSaves(kPaceGap, pacedSaveTo(port, kQuietBoard, kQuietBoardRecords), int(saved.count));
        const WorstTimes withoutFold(quietSaves.finish());
        if (quietSaves.failed() || foldRanSince(quiet, quietBefore)) {
            state.SkipWithError(quietSaves.failed() ? "a paced save with no fold running failed"
                                                    : "a fold ran during the saves meant to run without one");
            return;
        }
        const PlainAppends file(services->pathOf(QStringLiteral("paced-appends")));
        PacedCalls appends(
            kPaceGap, [&](int) { return file.append(appended); }, int(saved.count));
        const WorstTimes plain(appends.finish());
        if (appends.failed()) {
            state.SkipWithError("a paced plain append failed");
            return;
        }
        state.counters["saves"] = double(saved.count);
        countTimes(state, "save", saved);
        countTimes(state, "unfolded", withoutFold);
        countTimes(state, "append", plain);
        keepPacedFigure("worst", saved.worst, withoutFold.worst, plain.worst, true);
        keepPacedFigure("fifth worst", saved.fifthWorst, withoutFold.fifthWorst, plain.fifthWorst, true);
        keepPacedFigure("median", saved.median, withoutFold.median, plain.median, false);
    }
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

void reportCommandFigures(const char *variant, double p99, double worst)
{
    keepRepetitionFigure("p99", variant, p99, 3, [](const MediansByVariant &medians) {
        reportGrowth("p99", "command p99", {"alone", medians.at("none")},
                     {"during a burst of saves", medians.at("saves")},
                     "command p99 during a burst of saves over without");
        char line[200];
        std::snprintf(line, sizeof line,
                      "command p99 (median of runs) while a board of 10 000 records is read: %.0f us",
                      medians.at("reads"));
        RatioReporter::note("p99 reads", line);
    });
    // A read that holds the relay up holds the few commands that came
    // meanwhile, which a p99 leaves out: the worst says how long they waited.
    keepRepetitionFigure("worst", variant, worst, 3, [](const MediansByVariant &medians) {
        reportGrowth("worst reads", "worst command", {"alone", medians.at("none")},
                     {"while a board of 10 000 records is read", medians.at("reads")},
                     "worst command while a board of 10 000 records is read over without");
        char line[200];
        std::snprintf(line, sizeof line, "worst command (median of runs) during a burst of saves: %.0f us",
                      medians.at("saves"));
        RatioReporter::note("worst saves", line);
    });
}

void command(benchmark::State &state, Load load)
{
    FilledServices *services = readyServices(state);
    if (!services)
        return;
    Member sender(services->wsUrl(), services->port(), QStringLiteral("teacher01@orbi.example"), 10001);
    Member receiver(services->wsUrl(), services->port(), QStringLiteral("S20001"), 20001);
    if (!sender.isReady() || !receiver.isReady()) {
        state.SkipWithError("the members did not join");
        return;
    }
    std::unique_ptr<SaveBurst> burst;
    if (load == Load::Saves)
        burst = std::make_unique<SaveBurst>(services->port(), kBurstMembers);
    std::unique_ptr<ReadLoop> reads;
    if (load == Load::Reads)
        reads = std::make_unique<ReadLoop>(services->port());
    // Under reads the timing starts as a first read ends, the next one under
    // way, and goes on until more have ended: reads run all the while.
    if (reads && !waitUntil([&] { return reads->reads() > 0; })) {
        state.SkipWithError("no read of the board ended");
        return;
    }
    const int readsBefore = reads ? reads->reads() : 0;
    const auto readsWhileTimed = [&] {
        return reads ? reads->reads() - readsBefore : 0;
    };
    const double cpuBeforeUs = servicesCpuUs();
    std::vector<double> samplesUs;
    QElapsedTimer span;
    span.start();
    for (auto _ : state) {
        while (int(samplesUs.size()) < kTimedCommands || (reads && readsWhileTimed() < kReadsWhileTimed)) {
            const int before = receiver.messages();
            QElapsedTimer clock;
            clock.start();
            sender.send(int(samplesUs.size()));
            if (!waitUntil([&] { return receiver.messages() > before; })) {
                state.SkipWithError("a command was lost");
                return;
            }
            samplesUs.push_back(double(clock.nsecsElapsed()) / 1000.0);
            if (span.hasExpired(std::chrono::milliseconds(kReadsWait).count())) {
                state.SkipWithError("the reads of the board did not end");
                return;
            }
        }
        state.SetIterationTime(double(span.nsecsElapsed()) * 1e-9 / double(samplesUs.size()));
    }
    const double spanSeconds = double(span.nsecsElapsed()) * 1e-9;
    state.counters["commands"] = double(samplesUs.size());
    if (burst) {
        state.counters["board_requests_per_s"] = burst->saves() / spanSeconds;
        if (burst->failed()) {
            state.SkipWithError("a save of the burst failed");
            return;
        }
    }
    if (reads) {
        const int finished = readsWhileTimed();
        state.counters["board_reads_while_timed"] = finished;
        state.counters["services_cpu_ms_per_read"] = (servicesCpuUs() - cpuBeforeUs) / 1000.0 / std::max(1, finished);
        if (reads->failed()) {
            state.SkipWithError("a read of the board failed");
            return;
        }
        keepRepetitionFigure("reads", "reads", finished, 1, [](const MediansByVariant &medians) {
            RatioReporter::goal("board reads of 10 000 records that ended while commands were timed",
                                medians.at("reads"), {RatioReporter::Goal::AtLeast, kReadsWhileTimed});
        });
    }
    const double p99 = percentile(samplesUs, 0.99);
    const double worst = *std::max_element(samplesUs.begin(), samplesUs.begin() + kTimedCommands);
    state.counters["p99_us"] = p99;
    state.counters["worst_us"] = worst;
    reportCommandFigures(load == Load::None ? "none" : load == Load::Saves ? "saves" : "reads", p99, worst);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("save", save)
        ->ArgName("records")
        ->ArgsProduct({kBoardRecords})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // A few of each, each after its pause: the pauses are most of the run.
    for (const auto &[name, fn] : {std::pair {"pause/board", pausedSave}, {"pause/append", pausedAppend}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Iterations(kPausedSaves)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    // A few: each run lasts until a fold has come.
    benchmark::RegisterBenchmark("pace", pacedSaves)
        ->Iterations(1)
        ->Repetitions(kPacedRuns)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const auto &[name, load] : {std::pair {"command/load:none", Load::None},
                                     {"command/load:saves", Load::Saves},
                                     {"command/load:reads", Load::Reads}}) {
        benchmark::RegisterBenchmark(name, command, load)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    RatioReporter reporter({
        {"records:100", "records:1000", "cost of one save at 1 000 records over 100", 1.0, RatioReporter::Clock::Real,
         kAtMostTwofold},
        {"records:100", "records:10000", "cost of one save at 10 000 records over 100", 1.0, RatioReporter::Clock::Real,
         kAtMostTwofold},
        {"append",
         "board",
         "one save after a pause of 1.0-1.3 s over a plain append with fdatasync after the same pause",
         1.0,
         RatioReporter::Clock::Real,
         {RatioReporter::Goal::AtMost, 3}},
    });
    InterleavedRuns runs(argc, argv, 5);
    return runQtBenchmarks(runs.argc(), runs.argv(), reporter);
}
