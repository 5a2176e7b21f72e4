// Pen tablet reports on their way from the tablet library's thread to the
// panel's pen input on the GUI thread:
//
// - report_to_panel/ours: the three reports of which the driver uses one
//   (two are thinned out), decoded on the library's thread, carried over to
//   the GUI thread and handed by the manager to the panel's onHandleMove.
// - report_to_panel/queued_signal: an empty queued signal from the same
//   thread to a GUI-thread slot, the least any hand-over costs.
//
// The goal: ours within 2x of the empty signal, with no heap allocation per
// report beyond the one wake-up event the empty signal needs as well.
#include "extensiabledrawing.h"
#include "extensiabledrawingmanager.h"
#include "fakerobotpenlibrary.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "robotdrivewin.h"
#include "session/sessioninfo.h"

#include <nyDraw/handwrtingdevice.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> allocations {0};

} // namespace

void *operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// A panel that only counts the pen moves it is handed.
class CountingPanel : public QWidget, public HandWrtingDevice
{
public:
    void registerExtensiableDrawing(const QString &, const QString &) override { }
    void onHandleDown(QString, QString, float, float, float) override { }
    void onHandleMove(QString, QString, float, float, float) override { ++moves; }
    void onHandleUp(QString, QString, float, float, float) override { }
    void laserPointerMove(QString, QPointF &, const QColor &, bool) override { }
    void removeLaserPointer(const QString &) override { }

    long long moves = 0;
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    long long received = 0;

signals:
    void sigEmpty();

public slots:
    void onEmpty() { ++received; }
};

void waitFor(const long long &counter, long long value)
{
    while (counter < value)
        QCoreApplication::processEvents();
}

void reportAllocations(benchmark::State &state, long long before)
{
    state.counters["allocs/iter"] = double(allocations.load() - before) / double(state.iterations());
}

void reportToPanel(benchmark::State &state)
{
    FakeRobotPenLibrary library;
    library.setRecording(false);
    SessionInfo session;
    auto *student = new SessionData;
    student->userId = "s1";
    student->role = SessionData::StudentRole;
    session.setRoomData(student);

    CountingPanel panel;
    panel.resize(1200, 700);
    ExtensiableDrawingManager manager(nullptr, &session);
    manager.attach(new RobotDriveWin(&library, nullptr, [](int) {}));
    manager.setHandWrtingDevice(&panel);
    manager.onMappingAreaChanged(QRect(100, 50, 1000, 600));

    const QByteArray pressing = FakeRobotPenLibrary::report(1000, 500, 512);
    const QList<QByteArray> burst {pressing, pressing, pressing};
    const auto pushUsed = [&] {
        library.pushReports(burst);
    };
    pushUsed(); // the pen goes down: from here on every used report is a move
    library.waitIdle();
    QCoreApplication::processEvents();

    const long long before = allocations.load();
    for (auto _ : state) {
        const long long target = panel.moves + 1;
        pushUsed();
        waitFor(panel.moves, target);
    }
    reportAllocations(state, before);
}

void queuedSignal(benchmark::State &state)
{
    FakeRobotPenLibrary library;
    Receiver receiver;
    QObject::connect(&receiver, &Receiver::sigEmpty, &receiver, &Receiver::onEmpty, Qt::QueuedConnection);
    const auto emitEmpty = [&receiver] {
        emit receiver.sigEmpty();
    };

    const long long before = allocations.load();
    for (auto _ : state) {
        const long long target = receiver.received + 1;
        library.post(emitEmpty);
        waitFor(receiver.received, target);
    }
    reportAllocations(state, before);
}

// The ratio, and the allocations per report beyond the empty signal's.
class PenReporter : public RatioReporter
{
public:
    PenReporter()
        : RatioReporter({{"ours", "queued_signal", "", 1.0, Clock::Real, {Goal::AtLeast, 1 / 2.0}}})
    { }

    void Finalize() override
    {
        const auto ours = counterOf("report_to_panel/ours", "allocs/iter");
        const auto signal = counterOf("report_to_panel/queued_signal", "allocs/iter");
        if (ours && signal)
            // None per report: what a run sets up fades below this.
            goal("heap allocations per report beyond the empty signal's", *ours - *signal, {Goal::AtMost, 0.01});
        RatioReporter::Finalize();
    }
};

} // namespace

BENCHMARK(reportToPanel)->Name("report_to_panel/ours")->UseRealTime();
BENCHMARK(queuedSignal)->Name("report_to_panel/queued_signal")->UseRealTime();

int main(int argc, char **argv)
{
    PenReporter reporter;
    return runQtBenchmarks(argc, argv, reporter);
}

#include "bench_pentablet.moc"
