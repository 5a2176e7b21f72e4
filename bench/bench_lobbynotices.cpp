// What the lobby's waiting notices cost: a teacher's and a student's
// OrbiClient in class through the lesson services, run as the whole-app
// tests run them. The services refuse the teacher's stroke (a retryable
// answer), then go away; the teacher ends the class over the reconnect
// mask, and its lobby, with its web page, shows both notices: the end of the
// class and the board changes still on their way, each with its spinner.
// The teacher's CPU is read from /proc/<pid>/stat over three 10 s windows;
// then the services come back, take both, the notices go, and three more
// windows are read with none.
// Goal: the lobby with both notices within 10 points of one core of the
// lobby with none (medians of the windows).
#include "lessonclient.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr int kWindows = 3;
constexpr int kWindowMs = 10000;
// After the notices show or go, before a window starts: their fades are done.
constexpr int kSettleMs = 3000;
constexpr double kGoalPoints = 10;
const QString kRoom = QStringLiteral("R1001");
const QByteArray kTeacherAccount = "teacher01@orbi.example";
const QString kBoardNotice = QStringLiteral("#board changes notice: ");
const QString kBoardNoticeGone = QStringLiteral("#board changes notice gone");

bool g_failed = false;

// The process's user and system time so far, in seconds; -1 when unread.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis, from the state on.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0).toDouble() : -1;
}

// Percent of one core the process used in each window.
QList<double> cpuWindows(qint64 pid, const char *what)
{
    QList<double> percents;
    for (int i = 0; i < kWindows; ++i) {
        const double before = cpuSeconds(pid);
        QElapsedTimer window;
        window.start();
        QThread::msleep(kWindowMs);
        const double used = cpuSeconds(pid) - before;
        percents << 100 * used / (double(window.elapsed()) / 1000);
        std::printf("%s: %.1f %% of a core (load %.1f)\n", what, percents.last(), loadAverage());
        std::fflush(stdout);
    }
    return percents;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.value(values.size() / 2);
}

class LobbyNotices
{
public:
    ~LobbyNotices() { m_run.end(!m_ran); }
    // Runs the lesson; false with *error at the first step that failed.
    bool run(QString *error);
    double bothPercent() const { return m_both; }
    double nonePercent() const { return m_none; }

private:
    LessonRun m_run;
    double m_both = -1;
    double m_none = -1;
    bool m_ran = false;
};

bool LobbyNotices::run(QString *error)
{
    const QStringList controls {QStringLiteral("--test-controls")};
    if (!m_run.startInClass(error, controls) || !m_run.closeCheckInCards(error, LessonRun::AfterSignallingLogin))
        return false;
    LessonClient *teacher = m_run.teacher();
    QString answer;
    if (!m_run.control("refuse-board-saves " + kTeacherAccount, &answer)) {
        *error = QStringLiteral("the services' test controls answered: ") + answer;
        return false;
    }
    const QRect window = teacher->windowRect();
    if (!window.isValid() || !teacher->drag(strokesFrom(window.center() + QPoint(-200, 60), 1).first())) {
        *error = QStringLiteral("the teacher could not draw");
        return false;
    }
    QStringList sameAddresses;
    QElapsedTimer sinceGone;
    QRect classWindow;
    if (!m_run.endClassWhileTheServicesAreAway(kRoom, &sameAddresses, &sinceGone, &classWindow, error))
        return false;
    if (!teacher->waitForLog(kBoardNotice)) {
        *error = QStringLiteral("the lobby does not say the board changes are on their way");
        return false;
    }
    QThread::msleep(kSettleMs);
    const qint64 pid = teacher->process().processId();
    m_both = median(cpuWindows(pid, "both notices"));

    if (!m_run.startServicesAgain(sameAddresses, error))
        return false;
    if (!teacher->waitForLog(kEndNoticeGone) || !teacher->waitForLog(kBoardNoticeGone)) {
        *error = QStringLiteral("the notices did not go once the services were back");
        return false;
    }
    QThread::msleep(kSettleMs);
    m_none = median(cpuWindows(pid, "no notice"));
    m_ran = true;
    return true;
}

const char *const kFigure = "the lobby with both notices over the lobby with none, in points of one core";

void lobbyNotices(benchmark::State &state)
{
    for (auto _ : state) {
        LobbyNotices lesson;
        QString error;
        if (!lesson.run(&error)) {
            g_failed = true;
            RatioReporter::goal(kFigure, 0, {RatioReporter::Goal::AtMost, kGoalPoints}, "the lesson failed");
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.counters["both_percent"] = lesson.bothPercent();
        state.counters["none_percent"] = lesson.nonePercent();
        RatioReporter::goal(kFigure, lesson.bothPercent() - lesson.nonePercent(),
                            {RatioReporter::Goal::AtMost, kGoalPoints});
    }
}

} // namespace

BENCHMARK(lobbyNotices)->Name("lobby_notices")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    RatioReporter reporter;
    const int status = runQtBenchmarks(argc, argv, reporter);
    return status ? status : int(g_failed);
}
