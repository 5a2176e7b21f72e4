// The drawing panel's hot paths with many shapes on the page:
//
// - eraser/<way>/<shapes>: hit testing for one move of the eraser with 100 and
//   1 000 strokes on the page. "indexed" is the scene's eraser, which asks the
//   scene index for the shapes near the path's newest stretch and tests only
//   those; "pagewalk" is the plain way beside it: the whole path so far
//   against every shape of the page. Nothing is erased (the page refuses), so
//   every move meets the same page.
// - repaint/<way>/<strokes>: a full repaint of a 1920 x 1080 panel holding
//   1 000 and 10 000 strokes of 50 points; "panel" repaints the shown panel
//   (offscreen: its window is an image) while its page stays as it is, so it
//   shows the picture it keeps of the page; "rebuilt" repaints it after the
//   view was zoomed a little, which draws that picture anew; "qpainter" draws the
//   same polylines straight into an image with QPainter, the floor any
//   whiteboard that draws its strokes as antialiased polylines sits on. The
//   goals: a page of 10 000 strokes drawn anew within 1.3x of that floor, by
//   the GUI thread's CPU; the shown panel's repaint of its unchanged page of
//   10 000 strokes at least 20x faster than that floor.
// - addpoint/<strokes>: one more point of a live stroke, drawn with the mouse on
//   a shown panel (offscreen) and repainted, with 10 and with 10 000 strokes on
//   the page, by the GUI thread's CPU. The goal is a cost that follows the
//   area the point changed, not the number of strokes: within 1.5x of each other.
#include "drawscene.h"
#include "eventloopsteps.h"
#include "interleavedruns.h"
#include "pagestrokes.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "shapepolyline.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/shapeoperatecontroller.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using pagestrokes::drawPolylines;
using pagestrokes::pageRect;
using pagestrokes::randomStrokes;

const QString pageId = QStringLiteral("p");

void fill(DrawScene &scene, const QList<QPolygonF> &strokes)
{
    // As a panel showing the page sets it.
    scene.setSceneRect(pageRect);
    scene.setNormalizeCoordinate(pageRect);
    scene.setPage(pageId);
    pagestrokes::addStrokes(scene, pageId, strokes);
}

// The eraser sweeps the page in rows; a gesture is 200 moves long.
QPointF eraserPoint(int step)
{
    const int row = (step / 200) % 9;
    const int along = step % 200;
    return QPointF(40 + along * 9.0, 100 + row * 110 + 40 * std::sin(along / 7.0));
}

// Refuses every deletion, so every move meets the same page, and keeps what was asked.
class KeepEverything : public ShapeOperateController
{
public:
    bool canDelete(LogicalShape *shape) override
    {
        asked.insert(shape);
        return false;
    }
    QSet<LogicalShape *> asked;
};

// The scene's eraser over a page of strokes.
struct IndexedEraser
{
    explicit IndexedEraser(int strokes)
    {
        fill(scene, randomStrokes(strokes));
        scene.setShapeController(&keep);
        scene.setPenStatus(PenStatusEraser);
    }
    void move(int step)
    {
        const QPointF p = eraserPoint(step);
        if (step % 200 == 0) {
            // Lifted where the last gesture ended, or its path would cross the page to here.
            if (step > 0) {
                const QPointF last = eraserPoint(step - 1);
                scene.pointerUp(PointerSourceMouse, float(last.x()), float(last.y()), 1);
            }
            scene.pointerDown(PointerSourceMouse, float(p.x()), float(p.y()), 1);
        } else {
            scene.pointerMove(PointerSourceMouse, float(p.x()), float(p.y()), 1);
        }
    }
    DrawScene scene;
    KeepEverything keep;
};

// The plain way: the whole path so far against every shape of the page.
struct PageWalkEraser
{
    explicit PageWalkEraser(int strokes)
    {
        fill(scene, randomStrokes(strokes));
        shapes = scene.currentPage()->logicalShapes();
    }
    void move(int step)
    {
        const QPointF p = eraserPoint(step);
        PointData point(QStringLiteral("RegionSelector"), float(p.x()), float(p.y()));
        if (step % 200 == 0) {
            path = std::make_unique<ShapePolyline>(QString(), QStringLiteral("RegionSelector"));
            path->setPenWidth(18);
            path->drawingStart(point);
        } else {
            path->drawingMove(point);
        }
        for (LogicalShape *shape : shapes) {
            if (shape->collidesWithItem(path.get(), Qt::IntersectsItemShape))
                keep.canDelete(shape);
        }
    }
    DrawScene scene;
    KeepEverything keep;
    QList<LogicalShape *> shapes;
    std::unique_ptr<ShapePolyline> path;
};

void eraserIndexed(benchmark::State &state)
{
    IndexedEraser eraser(int(state.range(0)));
    int step = 0;
    for (auto _ : state)
        eraser.move(step++);
    state.SetItemsProcessed(state.iterations());
}

void eraserPageWalk(benchmark::State &state)
{
    PageWalkEraser eraser(int(state.range(0)));
    int step = 0;
    for (auto _ : state)
        eraser.move(step++);
    state.SetItemsProcessed(state.iterations());
}

// Both erasers must hit the same strokes, gesture by gesture, or the ratio compares unlike work.
bool erasersAgree()
{
    IndexedEraser indexed(1000);
    PageWalkEraser pageWalk(1000);
    for (int step = 0; step < 9 * 200; ++step) {
        indexed.move(step);
        pageWalk.move(step);
        if (step % 200 != 199)
            continue;
        QSet<int> hitByIndexed, hitByWalk;
        for (LogicalShape *shape : indexed.keep.asked)
            hitByIndexed.insert(indexed.scene.currentPage()->logicalShapes().indexOf(shape));
        for (LogicalShape *shape : pageWalk.keep.asked)
            hitByWalk.insert(pageWalk.shapes.indexOf(shape));
        if (hitByIndexed != hitByWalk || hitByIndexed.isEmpty()) {
            std::fprintf(stderr, "gesture %d: the scene's eraser hits %d strokes, the page walk %d\n", step / 200,
                         int(hitByIndexed.size()), int(hitByWalk.size()));
            return false;
        }
        indexed.keep.asked.clear();
        pageWalk.keep.asked.clear();
    }
    return true;
}

// A panel the size of the page, shown (offscreen) so its viewport is laid out.
struct ShownPanel
{
    explicit ShownPanel(int strokes)
    {
        panel.setFrameShape(QFrame::NoFrame);
        panel.resize(int(pageRect.width()), int(pageRect.height()));
        panel.setNormalizeCoordinate(pageRect);
        fill(*static_cast<DrawScene *>(panel.scene()), randomStrokes(strokes));
        panel.show();
        EventLoopSteps().settle();
    }
    DrawPanel panel;
};

// The whole scene is asked to repaint, and the panel does what it takes.
void repaintWhole(QGraphicsScene *scene)
{
    scene->update();
    EventLoopSteps().settle();
}

void repaintPanel(benchmark::State &state)
{
    ShownPanel shown(int(state.range(0)));
    for (auto _ : state)
        repaintWhole(shown.panel.scene());
    state.SetItemsProcessed(state.iterations());
}

void repaintRebuilt(benchmark::State &state)
{
    ShownPanel shown(int(state.range(0)));
    qreal factor = 1.001;
    for (auto _ : state) {
        shown.panel.QGraphicsView::scale(factor, factor);
        factor = 1 / factor;
        repaintWhole(shown.panel.scene());
    }
    state.SetItemsProcessed(state.iterations());
}

void repaintQPainter(benchmark::State &state)
{
    const QList<QPolygonF> strokes = randomStrokes(int(state.range(0)));
    QImage image(pageRect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        drawPolylines(image, strokes);
    state.SetItemsProcessed(state.iterations());
}

// The panel must show the picture the plain way draws.
bool picturesAgree()
{
    ShownPanel shown(1000);
    QImage plain(pageRect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    drawPolylines(plain, randomStrokes(1000));
    return pagestrokes::showsPicture(shown.panel.viewport()->grab().toImage(), plain);
}

void mouse(QWidget *viewport, QEvent::Type type, QPointF p)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, p, viewport->mapToGlobal(p.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

void addPoint(benchmark::State &state)
{
    ShownPanel shown(int(state.range(0)));
    QWidget *viewport = shown.panel.viewport();

    // Strokes of 100 points, each starting somewhere else on the page.
    int step = 0;
    QPointF origin(100, 100);
    mouse(viewport, QEvent::MouseButtonPress, origin);
    for (auto _ : state) {
        if (++step % 100 == 0) {
            mouse(viewport, QEvent::MouseButtonRelease, origin);
            origin = QPointF((step * 7) % 1500 + 100, (step * 3) % 800 + 100);
            mouse(viewport, QEvent::MouseButtonPress, origin);
        }
        const qreal t = step % 100;
        mouse(viewport, QEvent::MouseMove, origin + QPointF(3 * t, 60 * std::sin(t / 8)));
        QApplication::processEvents();
    }

    mouse(viewport, QEvent::MouseButtonRelease, origin);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(eraserIndexed)->Name("eraser/indexed")->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(eraserPageWalk)->Name("eraser/pagewalk")->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(repaintPanel)->Name("repaint/panel")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(repaintRebuilt)->Name("repaint/rebuilt")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(repaintQPainter)->Name("repaint/qpainter")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(addPoint)->Name("addpoint")->Arg(10)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter({{"indexed", "pagewalk"},
                            {"panel",
                             "qpainter",
                             "",
                             1.0,
                             RatioReporter::Clock::Real,
                             {RatioReporter::Goal::AtLeast, 20, "repaint/10000"}},
                            {"qpainter",
                             "rebuilt",
                             "a page drawn anew over one plain QPainter pass",
                             1.0,
                             RatioReporter::Clock::ThreadCpu,
                             {RatioReporter::Goal::AtMost, 1.3, "10000"}},
                            {"10",
                             "10000",
                             "growth of adding a point from 10 to 10 000 strokes",
                             1.0,
                             RatioReporter::Clock::ThreadCpu,
                             {RatioReporter::Goal::AtMost, 1.5}}});
    InterleavedRuns runs(argc, argv);
    return runQtBenchmarks(runs.argc(), runs.argv(), reporter, [] { return erasersAgree() && picturesAgree(); });
}
