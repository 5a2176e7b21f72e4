// Dragging a selection on a shown drawing panel with the page's auto-save on
// and off, side by side, with 1, 50 and 200 shapes selected:
//
// - drag/<on|off>/<shapes>: one step of the drag (a mouse move): the shapes
//   moved and the move sent as a payload. With auto-save on, a step only
//   marks its page; the goal is a step within 1.5x of the step without
//   auto-save.
// - release/<on|off>/<shapes>: the release that ends a drag of 120 steps, as
//   the GUI thread spends it. With auto-save on it takes the page's moved
//   shapes and hands them to the saver's thread, which writes every record
//   and the page's index, each whole, with one sync for them all; the goal is
//   a release within 1.5x of the release without auto-save. A drag that lasts
//   saves the same every second.
// - pagewrite/<batch|qsavefile>/<files>: writing 50 and 200 records of a
//   page, each whole: as the save folder does it (all written, then one sync
//   pass, then all put in place), and one QSaveFile after the other, each
//   syncing on its own.
#include "filebatch.h"
#include "pagesaver.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "shapelines.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/shapetype.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

namespace {

const QString pageId = QStringLiteral("p");
const int stepsPerDrag = 120;

void mouse(QWidget *viewport, QEvent::Type type, QPointF p)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, p, viewport->mapToGlobal(p.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// A shown panel whose page holds `count` short strokes, all of them selected,
// saving into a folder of its own when auto-save is on.
struct Selection
{
    Selection(int count, bool autoSave)
    {
        panel.setFrameShape(QFrame::NoFrame);
        panel.resize(1000, 700);
        panel.setNormalizeCoordinate(QRectF(0, 0, 1000, 700));
        panel.setSaveFolder(folder.path() + QStringLiteral("/"));
        panel.setIsAutoSave(autoSave);
        panel.setPage(pageId);
        for (int i = 0; i < count; ++i) {
            const float x = 200 + 30 * (i % 20);
            const float y = 200 + 25 * (i / 20);
            auto *stroke = new ShapeLines(QStringLiteral("u"), QStringLiteral("s%1").arg(i));
            stroke->setPageId(pageId);
            stroke->appendPoint(x, y);
            stroke->appendPoint(x + 20, y + 10);
            panel.onShapeAdded(QStringLiteral("u"), stroke, true);
        }
        panel.save();
        panel.show();
        QApplication::processEvents();
        // A rubber band round all of them: the selection stays shown around them.
        panel.setPenStatus(PenStatusSelect);
        mouse(viewport(), QEvent::MouseButtonPress, {150, 150});
        mouse(viewport(), QEvent::MouseMove, {850, 550});
        mouse(viewport(), QEvent::MouseButtonRelease, {850, 550});
    }

    QWidget *viewport() { return panel.viewport(); }
    void settleSaves() { panel.findChild<PageSaver *>()->flush(); }
    // Inside the selection, on the first stroke.
    void press() { mouse(viewport(), QEvent::MouseButtonPress, at); }
    // Back and forth by a pixel, so the selection stays on the page.
    void step() { mouse(viewport(), QEvent::MouseMove, at += QPointF(++steps % 2 ? 1 : -1, 0)); }
    void release()
    {
        mouse(viewport(), QEvent::MouseButtonRelease, at);
        // The selection goes with the end of a move: select the shapes again.
        mouse(viewport(), QEvent::MouseButtonPress, {150, 150});
        mouse(viewport(), QEvent::MouseMove, {850, 550});
        mouse(viewport(), QEvent::MouseButtonRelease, {850, 550});
    }

    QTemporaryDir folder;
    DrawPanel panel;
    QPointF at {210, 205};
    int steps = 0;
};

void dragStep(benchmark::State &state, bool autoSave)
{
    Selection selection(int(state.range(0)), autoSave);
    // One long drag: its end is measured apart.
    selection.press();
    for (auto _ : state)
        selection.step();
    selection.release();
    state.SetItemsProcessed(state.iterations());
}

void dragEnd(benchmark::State &state, bool autoSave)
{
    Selection selection(int(state.range(0)), autoSave);
    for (auto _ : state) {
        state.PauseTiming();
        // A drag begins on a board whose last save is written, after a pause
        // of the user's: with auto-save on and off alike, so that both
        // releases start from the same idle machine.
        selection.settleSaves();
        QThread::msleep(50);
        selection.press();
        for (int i = 0; i < stepsPerDrag; ++i)
            selection.step();
        state.ResumeTiming();
        selection.release();
    }
    state.SetItemsProcessed(state.iterations());
}

// A shape record's size, give or take.
const QByteArray record(1200, 'x');

void pageWriteBatch(benchmark::State &state)
{
    QTemporaryDir folder;
    for (auto _ : state) {
        FileBatch batch;
        for (int i = 0; i < state.range(0); ++i)
            batch.add(folder.filePath(QStringLiteral("s%1.json").arg(i)), record);
        benchmark::DoNotOptimize(batch.commit());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void pageWriteQSaveFile(benchmark::State &state)
{
    QTemporaryDir folder;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            QSaveFile file(folder.filePath(QStringLiteral("s%1.json").arg(i)));
            if (file.open(QIODevice::WriteOnly) && file.write(record) == record.size())
                file.commit();
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void stepOn(benchmark::State &state)
{
    dragStep(state, true);
}

void stepOff(benchmark::State &state)
{
    dragStep(state, false);
}

void endOn(benchmark::State &state)
{
    dragEnd(state, true);
}

void endOff(benchmark::State &state)
{
    dragEnd(state, false);
}

// Repeated, and each stands by its median: the machine may be busy with
// other work, and a drag step is short.
BENCHMARK(stepOn)->Name("drag/on")->Arg(1)->Arg(50)->Arg(200)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(stepOff)->Name("drag/off")->Arg(1)->Arg(50)->Arg(200)->Repetitions(5)->Unit(benchmark::kMicrosecond);
// A release with auto-save on waits, untimed, for the save before it to be
// written: a fixed number of them, each standing by its median.
void releases(benchmark::internal::Benchmark *run)
{
    run->Arg(1)->Arg(50)->Arg(200)->Iterations(30)->Repetitions(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK(endOn)->Name("release/on")->Apply(releases);
BENCHMARK(endOff)->Name("release/off")->Apply(releases);
BENCHMARK(pageWriteBatch)->Name("pagewrite/batch")->Arg(50)->Arg(200)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(pageWriteQSaveFile)
    ->Name("pagewrite/qsavefile")
    ->Arg(50)
    ->Arg(200)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // How much longer a drag takes with auto-save on: a step as it is timed,
    // the release as the GUI thread spends it.
    using Goal = RatioReporter::Goal;
    RatioReporter reporter(
        {{"off", "on", "auto-save on over off", 1.0, RatioReporter::Clock::Real, {Goal::AtMost, 1.5, "drag/"}},
         {"off",
          "on",
          "auto-save on over off, the GUI thread's CPU time",
          1.0,
          RatioReporter::Clock::ThreadCpu,
          {Goal::AtMost, 1.5, "release/"}},
         {"batch", "qsavefile"}});
    return runQtBenchmarks(argc, argv, reporter);
}
