// A page turn on a full board, as a lesson's document view turns it: a
// 1920 x 1080 panel in a window of its own, with pages of 2 000 strokes
// each, each page over a picture of its own; a turn places the new page's
// picture under the panel and shows the page. The strokes are those a
// teacher draws quickly (nine points 8 px apart, zigzagging 4 px), in the
// client's pen: a curve through the pen points, built by the same drawing
// calls as the panel's own input.
//
// - pageturn/<viewport>/<strokes>: one turn to a page drawn anew (the turns
//   go round more pages than the panel keeps pictures of), from the call
//   until the panel has nothing left to do: the new page drawn whole, over
//   as many turns of the event loop as it took, and painted to the window,
//   as a person meets it. "gl" has the viewport the client gives its board
//   (an OpenGL widget; under Xvfb, Mesa's software rasteriser), "raster" the
//   panel's own.
// - pageturn/glback/<strokes>: the same in the GL viewport, turning back and
//   forth between two pages: each comes back from the picture kept of it.
// - pageturn/qpainter/<strokes>: the same page, its picture and its shapes,
//   each painting itself, drawn straight into an image in one QPainter pass.
//
// Goal: a turn within 3x of that one pass, by wall time, in the client's
// viewport; its ratio by the GUI thread's CPU is printed beside it. The GL viewport needs an X server with OpenGL:
// scripts/bench.sh starts one when there is no display.
#include "drawscene.h"
#include "eventloopsteps.h"
#include "interleavedruns.h"
#include "pagestrokes.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "shapefactory.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapetype.h>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <memory>
#include <random>
#include <vector>

namespace {

using pagestrokes::pageRect;

const QString pageA = QStringLiteral("a");
const QString pageB = QStringLiteral("b");
// Turning round these, each page comes back after more others than the panel keeps pictures of.
const QStringList manyPages {pageA, pageB, QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
const int pageStrokes = 2000;

enum class Viewport { Raster, OpenGL };

// The page's shapes in the client's pen, a set of its own for each page.
std::vector<std::unique_ptr<LogicalShape>> shapesOf(const QString &pageId, int count)
{
    return pagestrokes::penShapes(QStringLiteral("u"), pageId,
                                  pagestrokes::quickStrokes(count, 11 + 12 * unsigned(manyPages.indexOf(pageId))));
}

// The picture a page shows under its strokes, read anew for each turn as the client reads it.
QImage pagePicture(const QString &pageId)
{
    QImage picture(pageRect.size().toSize(), QImage::Format_RGB32);
    picture.fill(QColor(255, 255 - manyPages.indexOf(pageId), 250));
    return picture;
}

// One plain pass: the picture, then each shape in the page's order.
void paintPlainly(QImage &image, const QImage &picture, const std::vector<std::unique_ptr<LogicalShape>> &shapes)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(0, 0, picture);
    pagestrokes::paintShapes(painter, shapes);
}

// A panel the size of the page in a window of its own, shown with the first of its pages.
struct Pages
{
    Pages(Viewport viewport, int strokes, const QStringList &pageIds)
        : ids(pageIds)
    {
        window.resize(pageRect.size().toSize());
        if (viewport == Viewport::OpenGL)
            panel->setViewport(new QOpenGLWidget);
        panel->setFrameShape(QFrame::NoFrame);
        panel->setBackgroundImage(pagePicture(ids.first()), 0, 0);
        panel->setPage(ids.first());
        auto *scene = static_cast<DrawScene *>(panel->scene());
        for (const QString &pageId : ids) {
            for (std::unique_ptr<LogicalShape> &shape : shapesOf(pageId, strokes))
                scene->addShape(shape.release(), false);
        }
        window.show();
        EventLoopSteps().settle();
    }
    // Turns to the next page round and waits until the window shows it.
    void turn()
    {
        shown = ids.at((ids.indexOf(shown) + 1) % ids.size());
        panel->setBackgroundImage(pagePicture(shown), 0, 0);
        panel->setPage(shown);
        EventLoopSteps().settle();
    }
    // What the window shows, as it was last painted.
    QImage onScreen() const { return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage(); }

    const QStringList ids;
    QWidget window;
    DrawPanel *panel = new DrawPanel(&window);
    QString shown = ids.first();
};

void turnPage(benchmark::State &state, Viewport viewport, const QStringList &pageIds)
{
    Pages pages(viewport, int(state.range(0)), pageIds);
    for (auto _ : state)
        pages.turn();
    state.SetItemsProcessed(state.iterations());
}

void paintPage(benchmark::State &state)
{
    const QImage picture = pagePicture(pageB);
    const auto shapes = shapesOf(pageB, int(state.range(0)));
    QImage image(pageRect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        paintPlainly(image, picture, shapes);
    state.SetItemsProcessed(state.iterations());
}

// Once a timed turn is over the window must show the new page whole, or the
// time says nothing of the turn; and the turn back shows the first page again.
bool turnsShowTheirPage()
{
    for (const Viewport viewport : {Viewport::Raster, Viewport::OpenGL}) {
        Pages pages(viewport, pageStrokes, {pageA, pageB});
        for (int i = 0; i < 3; ++i) {
            pages.turn();
            QImage plain(pageRect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            paintPlainly(plain, pagePicture(pages.shown), shapesOf(pages.shown, pageStrokes));
            if (!pagestrokes::showsPicture(pages.onScreen(), plain)) {
                std::fprintf(stderr, "after a turn to page %s the window does not show it (%s viewport)\n",
                             qPrintable(pages.shown), viewport == Viewport::OpenGL ? "OpenGL" : "raster");
                return false;
            }
        }
    }
    return true;
}

BENCHMARK_CAPTURE(turnPage, gl, Viewport::OpenGL, manyPages)
    ->Name("pageturn/gl")
    ->Arg(pageStrokes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(turnPage, glback, Viewport::OpenGL, QStringList {pageA, pageB})
    ->Name("pageturn/glback")
    ->Arg(pageStrokes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(turnPage, raster, Viewport::Raster, manyPages)
    ->Name("pageturn/raster")
    ->Arg(pageStrokes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paintPage)->Name("pageturn/qpainter")->Arg(pageStrokes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The client's viewport needs OpenGL, which the offscreen platform lacks.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    RatioReporter reporter(
        {{"qpainter",
          "gl",
          "a page turn in the client's viewport over one plain QPainter pass",
          1.0,
          RatioReporter::Clock::Real,
          {RatioReporter::Goal::AtMost, 3}},
         {"qpainter", "gl", "the same by the GUI thread's CPU, without the software rasteriser's threads", 1.0,
          RatioReporter::Clock::ThreadCpu},
         {"qpainter", "glback", "a turn back to a page shown lately, from the picture kept of it, over the same pass"},
         {"qpainter", "raster", "a page turn in a raster viewport over one plain QPainter pass"}});
    InterleavedRuns runs(argc, argv);
    return runQtBenchmarks(runs.argc(), runs.argv(), reporter, turnsShowTheirPage);
}
