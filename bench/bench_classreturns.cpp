// A client's memory over the returns of its class: a teacher's and a
// student's OrbiClient in class through the lesson services, run as the
// whole-app tests run them (each client on an X server of its own, driven
// with xdotool), whose services are stopped (SIGSTOP) past the clients'
// silence limit and let go on, ten times. Between two outages the teacher
// draws a few strokes, which reach the student live and with its board
// fetched anew at each return. After each return, once both are back in
// class and the strokes are kept, each client's resident set is read, and
// its peak so far: the client gives freed memory back some seconds after a
// return, and what it held until then is what the machine had to hold.
// Goal: each client's memory and its peak after the 10th return within
// 30 MB of those after the 2nd (the first return may make what any return
// needs once; later ones must not keep more).
#include "lessonclient.h"
#include "procstatus.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <signal.h>

namespace {

constexpr int kReturns = 10;
// The return whose memory the last is measured against: the first may make
// what any return needs once.
constexpr int kBaselineReturn = 2;
constexpr double kGoalGrowthMb = 30;
// Well past the clients' silence limit, so that their attempts to come back
// meet the stopped services too, as long as the outages where a client's
// memory was seen to climb with its returns.
constexpr int kStoppedMs = 30000;
constexpr int kStrokesPerStretch = 25;
// A client's memory is read no sooner than this after a return: what the
// return set off (fetches, the page laid out again) is done by then.
constexpr int kSettledAfterReturnMs = 15000;
const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");

struct Memory
{
    double rssMb = -1;
    double anonymousMb = -1; // the resident set without mapped files: heaps, stacks, anonymous maps
    double peakMb = -1; // the largest resident set so far, as the kernel kept it before each release
};

Memory memoryOf(LessonClient &client)
{
    const qint64 pid = client.process().processId();
    return {procStatusMb(pid, "VmRSS:"), procStatusMb(pid, "RssAnon:"), procStatusMb(pid, "VmHWM:")};
}

// Whether a lesson failed: the program then ends with an error.
bool g_failed = false;

class ClassReturns
{
public:
    ~ClassReturns();
    // Runs the lesson; false with *error at the first step that failed.
    bool run(QString *error);
    // Each client's memory in class before the first outage ([0]) and after each return.
    const QList<QList<Memory>> &memory() const { return m_memory; }

private:
    bool comeBack(int outage, QString *error);
    bool drawStrokes(int stretch, QString *error);
    void noteMemory(int index);
    int storedShapes() { return storedShapeIds(m_run.state(), kRoom, kBoard, 0).size(); }

    LessonRun m_run;
    QList<QList<Memory>> m_memory; // per client, in the order of m_run.clients()
    bool m_ran = false;
};

ClassReturns::~ClassReturns()
{
    // What went wrong stays readable in the clients' logs.
    m_run.end(!m_ran);
}

bool ClassReturns::run(QString *error)
{
    if (!m_run.startInClass(error) || !m_run.closeCheckInCards(error, LessonRun::AfterSignallingLogin))
        return false;
    m_memory = {{}, {}};
    if (!drawStrokes(0, error))
        return false;
    noteMemory(0);
    for (int outage = 1; outage <= kReturns; ++outage) {
        QElapsedTimer sinceReturn;
        if (!comeBack(outage, error))
            return false;
        sinceReturn.start();
        if (!drawStrokes(outage, error))
            return false;
        QThread::msleep(ulong(qMax<qint64>(0, kSettledAfterReturnMs - sinceReturn.elapsed())));
        noteMemory(outage);
    }
    m_ran = true;
    return true;
}

bool ClassReturns::comeBack(int outage, QString *error)
{
    const auto failed = [&](const QString &what) {
        *error = QStringLiteral("return %1: %2").arg(outage).arg(what);
        return false;
    };
    const pid_t services = pid_t(m_run.services().processId());
    const auto goOn = qScopeGuard([services] { ::kill(services, SIGCONT); });
    const int backBefore = m_run.logCount(kBackInClass);
    const int lostBefore = m_run.logCount(kLost);
    QElapsedTimer stopped;
    stopped.start();
    ::kill(services, SIGSTOP);
    if (!waitUntil([&] { return m_run.logCount(kLost) >= lostBefore + 2; }))
        return failed(QStringLiteral("a client never noticed the services went"));
    QThread::msleep(ulong(qMax<qint64>(0, kStoppedMs - stopped.elapsed())));
    ::kill(services, SIGCONT);
    if (!waitUntil([&] { return m_run.logCount(kBackInClass) >= backBefore + 2; }))
        return failed(QStringLiteral("a client did not come back into the class"));
    for (LessonClient *client : m_run.clients()) {
        const QString shot = m_run.dir() + QStringLiteral("/%1-back.png").arg(client->role());
        if (!waitUntil([&] { return client->showsThePage(shot); }))
            return failed(client->role() + QStringLiteral(" still shows the mask"));
    }
    return true;
}

bool ClassReturns::drawStrokes(int stretch, QString *error)
{
    const QRect window = m_run.teacher()->windowRect();
    if (!window.isValid()) {
        *error = QStringLiteral("the teacher's class window is gone");
        return false;
    }
    const int shapesBefore = storedShapes();
    for (int i = 0; i < kStrokesPerStretch; ++i) {
        // Each stroke on a line of its own, across the page.
        const int line = (stretch * kStrokesPerStretch + i) % 40;
        const QPoint from = window.center() + QPoint(-240 + (line % 2) * 40, -200 + line * 10);
        QList<QPoint> stroke;
        for (int point = 0; point <= 8; ++point)
            stroke << from + QPoint(point * 40, (point % 2) * 6);
        if (!m_run.teacher()->drag(stroke)) {
            *error = QStringLiteral("stroke %1 after return %2 could not be drawn").arg(i + 1).arg(stretch);
            return false;
        }
    }
    if (!waitUntil([&] { return storedShapes() >= shapesBefore + kStrokesPerStretch; })) {
        *error = QStringLiteral("the strokes after return %1 were not kept").arg(stretch);
        return false;
    }
    return true;
}

void ClassReturns::noteMemory(int index)
{
    QString line = index == 0 ? QStringLiteral("in class before the first outage:")
                              : QStringLiteral("after return %1:").arg(index);
    const QList<LessonClient *> clients = m_run.clients();
    for (int i = 0; i < clients.size(); ++i) {
        const Memory memory = memoryOf(*clients[i]);
        m_memory[i] << memory;
        line += QStringLiteral(" %1 %2 MB (anonymous %3 MB, peak %4 MB)")
                    .arg(clients[i]->role())
                    .arg(memory.rssMb, 0, 'f', 1)
                    .arg(memory.anonymousMb, 0, 'f', 1)
                    .arg(memory.peakMb, 0, 'f', 1);
    }
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

const char *const kGrowthFigure = "a client's memory after the 10th return over that after the 2nd, in MB";
const char *const kPeakGrowthFigure = "a client's peak after the 10th return over that after the 2nd, in MB";

void returns(benchmark::State &state)
{
    for (auto _ : state) {
        ClassReturns lesson;
        QString error;
        const bool ran = lesson.run(&error);
        if (!ran) {
            g_failed = true;
            for (const char *figure : {kGrowthFigure, kPeakGrowthFigure})
                RatioReporter::goal(figure, 0, {RatioReporter::Goal::AtMost, kGoalGrowthMb}, "the lesson failed");
            state.SkipWithError(qPrintable(error));
            return;
        }
        // The largest of the clients' steps, a fall too.
        const double none = std::numeric_limits<double>::lowest();
        double growthMb = none;
        double peakGrowthMb = none;
        double firstReturnMb = none;
        for (const QList<Memory> &client : lesson.memory()) {
            growthMb = std::max(growthMb, client[kReturns].rssMb - client[kBaselineReturn].rssMb);
            peakGrowthMb = std::max(peakGrowthMb, client[kReturns].peakMb - client[kBaselineReturn].peakMb);
            firstReturnMb = std::max(firstReturnMb, client[1].rssMb - client[0].rssMb);
        }
        state.counters["first_return_MB"] = firstReturnMb;
        state.counters["growth_MB"] = growthMb;
        state.counters["peak_growth_MB"] = peakGrowthMb;
        RatioReporter::goal(kGrowthFigure, growthMb, {RatioReporter::Goal::AtMost, kGoalGrowthMb});
        RatioReporter::goal(kPeakGrowthFigure, peakGrowthMb, {RatioReporter::Goal::AtMost, kGoalGrowthMb});
    }
}

} // namespace

BENCHMARK(returns)->Name("class_returns")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    RatioReporter reporter;
    const int status = runQtBenchmarks(argc, argv, reporter);
    return status ? status : int(g_failed);
}
