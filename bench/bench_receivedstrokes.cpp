// A student's memory over a lesson's strokes: a teacher's and a student's
// OrbiClient in class through the lesson services, run as the whole-app tests
// run them (each client on an X server of its own, driven with xdotool). The
// teacher draws quick strokes, each on a place of the page of its own, in
// stretches; after each stretch, once the services keep its strokes and the
// student's board shows them, each client's resident set is read as the
// machine holds it (nothing here trims a heap), and the student's is watched
// all along for its peak. Goal: the student's memory after 100 strokes
// within 60 MB of its memory before the first, within 60 MB more again after
// 300, and its peak over the 300 within 60 MB of it before: a lesson's memory
// stays flat however long it draws.
#include "lessonclient.h"
#include "procstatus.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kStrokes = 300;
constexpr int kStrokesPerStretch = 20;
// The stroke count the first goal is read at, and the growth both goals allow.
constexpr int kFirstMeasure = 100;
constexpr double kGoalGrowthMb = 60;
// A stroke: nine points across a cell of the page, zigzagging a little.
constexpr int kStrokePoints = 9;
constexpr int kPointStepPx = 8;
constexpr int kZigzagPx = 4;
const QSize kCellPx(80, 14);
const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");

struct Memory
{
    double rssMb = -1;
    double peakMb = -1; // the largest resident set so far (VmHWM)
};

Memory memoryOf(LessonClient &client)
{
    const qint64 pid = client.process().processId();
    return {procStatusMb(pid, "VmRSS:"), procStatusMb(pid, "VmHWM:")};
}

// The largest resident set of a process while it runs, read every few tens
// of milliseconds: the kernel's own peak (VmHWM) is brought up to date only
// now and then.
class PeakWatch
{
public:
    explicit PeakWatch(qint64 pid)
        : m_thread([this, pid] {
            while (!m_stop) {
                m_peakMb = std::max<double>(m_peakMb, procStatusMb(pid, "VmRSS:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    { }
    ~PeakWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    double peakMb() const { return m_peakMb; }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<double> m_peakMb {-1};
    std::thread m_thread;
};

// Whether the lesson failed: the program then ends with an error.
bool g_failed = false;

class StrokesLesson
{
public:
    ~StrokesLesson();
    // Runs the lesson; false with *error at the first step that failed.
    bool run(QString *error);
    // The student's and the teacher's memory before the first stroke ([0]) and after each stretch.
    const QList<Memory> &student() const { return m_student; }
    const QList<Memory> &teacher() const { return m_teacher; }
    // The student's largest resident set from the first stroke on, watched and as the kernel kept it.
    double studentPeakMb() const { return m_studentPeakMb; }

private:
    // Where the teacher's page shows, on its screen; invalid when it shows none.
    QRect teachersPage();
    // The strokes of one stretch, each in a cell of the page no other stroke takes.
    QList<QList<QPoint>> strokesOf(int stretch) const;
    bool drawStretch(int stretch, QString *error);
    void noteMemory(int strokes);
    int storedShapes() { return storedShapeIds(m_run.state(), kRoom, kBoard, 0).size(); }

    LessonRun m_run;
    QRect m_page;
    QList<Memory> m_student;
    QList<Memory> m_teacher;
    double m_studentPeakMb = -1;
    bool m_ran = false;
};

StrokesLesson::~StrokesLesson()
{
    // What went wrong stays readable in the clients' logs.
    m_run.end(!m_ran);
}

QRect StrokesLesson::teachersPage()
{
    LessonClient *teacher = m_run.teacher();
    const QRect window = teacher->windowRect();
    QImage shot;
    if (!teacher->showsThePage(m_run.dir() + QStringLiteral("/teacher-page.png"), &shot))
        return QRect();
    // Inside the frame, clear of its border.
    return boxOf(shot, window.adjusted(window.width() / 4, 0, 0, 0), kPageFrameColour, 20).adjusted(20, 20, -20, -20);
}

bool StrokesLesson::run(QString *error)
{
    if (!m_run.startInClass(error) || !m_run.closeCheckInCards(error, LessonRun::AfterSignallingLogin))
        return false;
    if (!waitUntil([&] { return m_run.student()->showsThePage(m_run.dir() + QStringLiteral("/student-page.png")); })) {
        *error = QStringLiteral("the student shows no page");
        return false;
    }
    if (!waitUntil([&] { return (m_page = teachersPage()).isValid(); })) {
        *error = QStringLiteral("the teacher shows no page");
        return false;
    }
    const int cells = (m_page.width() / kCellPx.width()) * (m_page.height() / kCellPx.height());
    if (cells < kStrokes) {
        *error = QStringLiteral("the teacher's page (%1x%2) has room for %3 strokes only")
                     .arg(m_page.width())
                     .arg(m_page.height())
                     .arg(cells);
        return false;
    }
    noteMemory(0);
    {
        const PeakWatch watch(m_run.student()->process().processId());
        for (int stretch = 0; stretch * kStrokesPerStretch < kStrokes; ++stretch) {
            if (!drawStretch(stretch, error))
                return false;
            noteMemory((stretch + 1) * kStrokesPerStretch);
        }
        m_studentPeakMb = std::max(watch.peakMb(), m_student.last().peakMb);
    }
    m_ran = true;
    return true;
}

QList<QList<QPoint>> StrokesLesson::strokesOf(int stretch) const
{
    const int columns = m_page.width() / kCellPx.width();
    QList<QList<QPoint>> strokes;
    for (int i = 0; i < kStrokesPerStretch; ++i) {
        const int cell = stretch * kStrokesPerStretch + i;
        const QPoint from = m_page.topLeft()
            + QPoint((cell % columns) * kCellPx.width(), (cell / columns) * kCellPx.height() + kZigzagPx);
        QList<QPoint> stroke;
        for (int point = 0; point < kStrokePoints; ++point)
            stroke << from + QPoint(point * kPointStepPx, (point % 2) * kZigzagPx);
        strokes << stroke;
    }
    return strokes;
}

bool StrokesLesson::drawStretch(int stretch, QString *error)
{
    const auto failed = [&](const QString &what) {
        *error = QStringLiteral("stretch %1: %2").arg(stretch + 1).arg(what);
        return false;
    };
    LessonClient *student = m_run.student();
    const QString shot = m_run.dir() + QStringLiteral("/student-board.png");
    const QImage before = student->screenshot(shot);
    if (before.isNull())
        return failed(QStringLiteral("no picture of the student's screen"));
    const int shapesBefore = storedShapes();
    const QList<QList<QPoint>> strokes = strokesOf(stretch);
    for (const QList<QPoint> &stroke : strokes) {
        if (!m_run.teacher()->drag(stroke))
            return failed(QStringLiteral("a stroke could not be drawn"));
    }
    if (!waitUntil([&] { return storedShapes() >= shapesBefore + strokes.size(); }))
        return failed(QStringLiteral("the services did not keep the strokes"));
    QString missing;
    if (!waitUntil([&] { return boardShows(*student, *m_run.teacher(), strokes, before, shot, &missing); }))
        return failed(QStringLiteral("the student's board lacks") + missing);
    return true;
}

void StrokesLesson::noteMemory(int strokes)
{
    m_student << memoryOf(*m_run.student());
    m_teacher << memoryOf(*m_run.teacher());
    std::printf("after %3d strokes: student %.1f MB (peak %.1f MB), teacher %.1f MB (peak %.1f MB)\n", strokes,
                m_student.last().rssMb, m_student.last().peakMb, m_teacher.last().rssMb, m_teacher.last().peakMb);
    std::fflush(stdout);
}

const char *const kFirstFigure = "the student's memory after 100 strokes over that before the first, in MB";
const char *const kLaterFigure = "the student's memory after 300 strokes over that after 100, in MB";
const char *const kPeakFigure = "the student's peak over the 300 strokes over its memory before them, in MB";

void receivedStrokes(benchmark::State &state)
{
    for (auto _ : state) {
        StrokesLesson lesson;
        QString error;
        if (!lesson.run(&error)) {
            g_failed = true;
            for (const char *figure : {kFirstFigure, kLaterFigure, kPeakFigure})
                RatioReporter::goal(figure, 0, {RatioReporter::Goal::AtMost, kGoalGrowthMb}, "the lesson failed");
            state.SkipWithError(qPrintable(error));
            return;
        }
        const QList<Memory> &student = lesson.student();
        const Memory &before = student.first();
        const Memory &atFirst = student[kFirstMeasure / kStrokesPerStretch];
        const Memory &last = student.last();
        state.counters["student_before_MB"] = before.rssMb;
        state.counters["student_100_MB"] = atFirst.rssMb;
        state.counters["student_300_MB"] = last.rssMb;
        state.counters["student_peak_MB"] = lesson.studentPeakMb();
        state.counters["teacher_growth_MB"] = lesson.teacher().last().rssMb - lesson.teacher().first().rssMb;
        RatioReporter::goal(kFirstFigure, atFirst.rssMb - before.rssMb, {RatioReporter::Goal::AtMost, kGoalGrowthMb});
        RatioReporter::goal(kLaterFigure, last.rssMb - atFirst.rssMb, {RatioReporter::Goal::AtMost, kGoalGrowthMb});
        RatioReporter::goal(kPeakFigure, lesson.studentPeakMb() - before.rssMb,
                            {RatioReporter::Goal::AtMost, kGoalGrowthMb});
    }
}

} // namespace

BENCHMARK(receivedStrokes)->Name("received_strokes")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    RatioReporter reporter;
    const int status = runQtBenchmarks(argc, argv, reporter);
    return status ? status : int(g_failed);
}
