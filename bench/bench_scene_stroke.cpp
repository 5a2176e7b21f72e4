// Cost of one pointer move of a running stroke on a page that already holds
// 100, 1 000 and 10 000 strokes.
//
// - pointerMove: the scene's own work per point, without a view. Nothing in it
//   walks the page, so it should stay flat as the page fills: the goal is
//   within 2x from 100 to 10 000 strokes.
// - shownReservingGrowth: the same with a view that repaints what changed. The
//   live stroke reserves room to grow, so most points repaint only the small
//   area they changed (and what lies under it).
// - shownExactExtent: the plain graphics-item way beside it: the stroke reports
//   its exact extent, so every point that widens it repaints the whole stroke.
// - shownRepaintingScene: the whole scene repainted on every point.
// The summary prints each one's growth from 100 to 10 000 strokes and the
// ratios between them.
#include "drawscene.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "shapelines.h"

#include <nyDraw/logicalpage.h>

#include <benchmark/benchmark.h>

#include <QGraphicsView>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<int64_t> pageSizes {100, 1000, 10000};
const QRectF pageRect(0, 0, 1600, 900);

enum class Shown { No, ReservingGrowth, ExactExtent, RepaintingScene };

// A page of short strokes scattered over the whole page, optionally shown in a view.
struct Board
{
    Board(int strokes, bool shown)
    {
        scene.setNormalizeCoordinate(pageRect);
        scene.setPage(QStringLiteral("p"));
        std::mt19937 random(7);
        std::uniform_real_distribution<float> xs(0, 1560);
        std::uniform_real_distribution<float> ys(0, 860);
        for (int i = 0; i < strokes; ++i) {
            auto *shape = new ShapeLines(QStringLiteral("u"), QStringLiteral("s%1").arg(i));
            shape->setPageId(QStringLiteral("p"));
            const float x = xs(random);
            const float y = ys(random);
            for (int k = 0; k < 20; ++k)
                shape->appendPoint(x + 2 * float(k), y + 10 * std::sin(float(k) / 3));
            scene.addShape(shape, false);
        }
        if (!shown)
            return;
        view = std::make_unique<QGraphicsView>(&scene);
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view->resize(int(pageRect.width()), int(pageRect.height()));
        view->show();
        QApplication::processEvents();
    }
    DrawScene scene;
    std::unique_ptr<QGraphicsView> view;
};

template<Shown shown> void movePointer(benchmark::State &state)
{
    Board board(int(state.range(0)), shown != Shown::No);
    DrawScene &scene = board.scene;
    const auto press = [&scene](QPointF at) {
        scene.pointerDown(PointerSourceMouse, float(at.x()), float(at.y()), 1);
        if (shown == Shown::ExactExtent)
            scene.currentShape()->reserveGrowth(false);
    };
    // Strokes of 100 points, each starting somewhere else on the page.
    int step = 0;
    QPointF origin(100, 100);
    press(origin);
    for (auto _ : state) {
        if (++step % 100 == 0) {
            scene.pointerUp(PointerSourceMouse, float(origin.x()), float(origin.y()), 1);
            origin = QPointF((step * 7) % 1200 + 100, (step * 3) % 500 + 100);
            press(origin);
        }
        const float t = float(step % 100);
        scene.pointerMove(PointerSourceMouse, float(origin.x()) + 3 * t, float(origin.y()) + 60 * std::sin(t / 8), 1);
        if (shown == Shown::RepaintingScene)
            scene.update();
        if (shown != Shown::No)
            QApplication::processEvents();
    }
    scene.pointerUp(PointerSourceMouse, float(origin.x()), float(origin.y()), 1);
    state.SetItemsProcessed(state.iterations());
}

void pointerMove(benchmark::State &state)
{
    movePointer<Shown::No>(state);
}

void shownReservingGrowth(benchmark::State &state)
{
    movePointer<Shown::ReservingGrowth>(state);
}

void shownExactExtent(benchmark::State &state)
{
    movePointer<Shown::ExactExtent>(state);
}

void shownRepaintingScene(benchmark::State &state)
{
    movePointer<Shown::RepaintingScene>(state);
}

BENCHMARK(pointerMove)
    ->Name("move/scene")
    ->ArgNames({"strokes"})
    ->ArgsProduct({pageSizes})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(shownReservingGrowth)
    ->Name("move/shown_reserving")
    ->ArgNames({"strokes"})
    ->ArgsProduct({pageSizes})
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(shownExactExtent)
    ->Name("move/shown_exact")
    ->ArgNames({"strokes"})
    ->ArgsProduct({pageSizes})
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(shownRepaintingScene)
    ->Name("move/shown_repainting")
    ->ArgNames({"strokes"})
    ->ArgsProduct({pageSizes})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter({{"strokes:100",
                             "strokes:10000",
                             "growth of one pointer move from 100 to 10 000 strokes",
                             1.0,
                             RatioReporter::Clock::Real,
                             {RatioReporter::Goal::AtMost, 2, "move/scene"}},
                            {"shown_reserving", "shown_exact", "reserving growth against the exact extent"},
                            {"shown_reserving", "shown_repainting", "reserving growth against repainting the scene"}});
    return runQtBenchmarks(argc, argv, reporter);
}
