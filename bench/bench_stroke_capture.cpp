// Cost of capturing one point of a stroke, at 100, 1 000 and 10 000 points.
// The shapes keep their outline incrementally, so the cost per point should
// stay flat as the stroke grows. Beside them runs the straightforward capture
// that rebuilds the outline from every point on each added point, the way a
// stroke's key points are defined, checked first to build the same outline as
// the polyline stroke; the summary prints both ratios.
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "shapebezier.h"
#include "shapehandwriting.h"
#include "shapelines.h"
#include "shapepressurelinesbezier.h"

#include <benchmark/benchmark.h>

#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<int64_t> strokeLengths {100, 1000, 10000};

// A hand-like stroke whose points are always at least 1 apart.
std::vector<PointData> makeStroke(int count)
{
    std::vector<PointData> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        const float t = float(i);
        points.emplace_back(100 + t * 1.5f, 300 + 150 * std::sin(t / 50), 0.4f + 0.05f * float(i % 12));
    }
    return points;
}

// Captures a whole stroke the way a scene feeds a shape its points.
template<typename Shape> void capture(Shape &shape, const std::vector<PointData> &stroke)
{
    PointData p = stroke.front();
    shape.drawingStart(p);
    for (size_t i = 1; i + 1 < stroke.size(); ++i) {
        p = stroke[i];
        shape.drawingMove(p);
    }
    p = stroke.back();
    shape.drawingEnd(p);
}

template<typename Shape> void captureStroke(benchmark::State &state)
{
    const int count = int(state.range(0));
    const std::vector<PointData> stroke = makeStroke(count);
    for (auto _ : state) {
        Shape shape("u1", "s1");
        capture(shape, stroke);
        benchmark::DoNotOptimize(shape.boundingRect());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

struct Outline
{
    QPainterPath path;
    QRectF bounds;
};

// The capture as first written: the outline and its bounds rebuilt on every point.
Outline rebuildOnEveryPoint(const std::vector<PointData> &stroke)
{
    QList<PointData> points;
    Outline outline;
    for (const PointData &p : stroke) {
        if (!points.isEmpty() && points.last().isSamePos(p))
            continue;
        points.append(p);
        outline.path = QPainterPath();
        QPolygonF polygon;
        for (int i = 0; i < points.size(); ++i) {
            const QPointF at = points.at(i).pointF();
            polygon.append(at);
            if (i == 0) {
                outline.path.moveTo(at);
            } else {
                outline.path.lineTo(at);
                outline.path.moveTo(at);
            }
        }
        outline.bounds = polygon.boundingRect();
    }
    return outline;
}

void captureRebuildingOutline(benchmark::State &state)
{
    const int count = int(state.range(0));
    const std::vector<PointData> stroke = makeStroke(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(rebuildOnEveryPoint(stroke));
    state.SetItemsProcessed(state.iterations() * count);
}

// The baseline must build what the polyline stroke builds, or the ratio compares unlike work.
bool baselineAgrees()
{
    for (int64_t length : strokeLengths) {
        const std::vector<PointData> stroke = makeStroke(int(length));
        ShapeLines shape("u1", "s1");
        capture(shape, stroke);
        const Outline rebuilt = rebuildOnEveryPoint(stroke);
        if (shape.shape() != rebuilt.path || shape.boundingMiddle() != rebuilt.bounds) {
            std::fprintf(stderr, "the rebuilt outline of %lld points differs from the stroke's\n",
                         static_cast<long long>(length));
            return false;
        }
    }
    return true;
}

void strokes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"points"})->ArgsProduct({strokeLengths});
}

BENCHMARK_TEMPLATE(captureStroke, ShapeLines)->Name("capture/lines")->Apply(strokes);
BENCHMARK_TEMPLATE(captureStroke, ShapeHandWriting)->Name("capture/handwriting")->Apply(strokes);
BENCHMARK_TEMPLATE(captureStroke, ShapeBezier)->Name("capture/bezier")->Apply(strokes);
BENCHMARK_TEMPLATE(captureStroke, ShapePressureLinesBezier)->Name("capture/pressure_bezier")->Apply(strokes);
BENCHMARK(captureRebuildingOutline)->Name("capture/rebuilding")->Apply(strokes);

} // namespace

int main(int argc, char **argv)
{
    // Per point, a flat cost grows 100x over the stroke from 100 to 10 000 points.
    // The outline rebuilt on every point is the baseline: it is not flat.
    using Goal = RatioReporter::Goal;
    RatioReporter reporter(
        {{"points:100",
          "points:10000",
          "growth per point from 100 to 10 000 points (flat is the goal)",
          0.01,
          RatioReporter::Clock::Real,
          {Goal::None, 0, "rebuilding"},
          {{Goal::AtMost, 2}}},
         {"lines", "rebuilding", "polyline stroke against rebuilding the outline on every point"},
         {"handwriting", "rebuilding", "handwriting stroke against rebuilding the outline on every point"},
         {"bezier", "rebuilding", "Bezier stroke against rebuilding the outline on every point"},
         {"pressure_bezier", "rebuilding", "pressure Bezier stroke against rebuilding the outline on every point"}});
    return runQtBenchmarks(argc, argv, reporter, baselineAgrees);
}
