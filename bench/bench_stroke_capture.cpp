// Cost of capturing one point of a stroke, at 100, 1 000 and 10 000 points.
// The shapes keep their outline incrementally, so the cost per point should
// stay flat as the stroke grows. Beside them runs the straightforward capture
// that rebuilds the outline from every point on each added point, the way a
// stroke's key points are defined; the summary prints both ratios.
#include "qtbenchmain.h"
#include "shapebezier.h"
#include "shapehandwriting.h"
#include "shapelines.h"
#include "shapepressurelinesbezier.h"

#include <benchmark/benchmark.h>

#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <map>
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

template<typename Shape> void captureStroke(benchmark::State &state)
{
    const int count = int(state.range(0));
    const std::vector<PointData> stroke = makeStroke(count);
    for (auto _ : state) {
        Shape shape("u1", "s1");
        PointData p = stroke.front();
        shape.drawingStart(p);
        for (int i = 1; i < count - 1; ++i) {
            p = stroke[i];
            shape.drawingMove(p);
        }
        p = stroke.back();
        shape.drawingEnd(p);
        benchmark::DoNotOptimize(shape.boundingRect());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The capture as first written: the outline and its bounds rebuilt on every point.
void captureRebuildingOutline(benchmark::State &state)
{
    const int count = int(state.range(0));
    const std::vector<PointData> stroke = makeStroke(count);
    for (auto _ : state) {
        QList<PointData> points;
        QPainterPath outline;
        QRectF bounds;
        for (const PointData &p : stroke) {
            if (!points.isEmpty() && points.last().isSamePos(p))
                continue;
            points.append(p);
            outline = QPainterPath();
            QPolygonF polygon;
            for (int i = 0; i < points.size(); ++i) {
                const QPointF at = points.at(i).pointF();
                polygon.append(at);
                if (i == 0) {
                    outline.moveTo(at);
                } else {
                    outline.lineTo(at);
                    outline.moveTo(at);
                }
            }
            bounds = polygon.boundingRect();
        }
        benchmark::DoNotOptimize(bounds);
        benchmark::DoNotOptimize(outline);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK_TEMPLATE(captureStroke, ShapeLines)->ArgNames({"points"})->ArgsProduct({strokeLengths});
BENCHMARK_TEMPLATE(captureStroke, ShapeHandWriting)->ArgNames({"points"})->ArgsProduct({strokeLengths});
BENCHMARK_TEMPLATE(captureStroke, ShapeBezier)->ArgNames({"points"})->ArgsProduct({strokeLengths});
BENCHMARK_TEMPLATE(captureStroke, ShapePressureLinesBezier)->ArgNames({"points"})->ArgsProduct({strokeLengths});
BENCHMARK(captureRebuildingOutline)->ArgNames({"points"})->ArgsProduct({strokeLengths});

// Keeps the time per point of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const double points = double(
                run.run_name.args.empty() ? 1 : std::stoll(run.run_name.args.substr(run.run_name.args.find(':') + 1)));
            const double usPerPoint = run.real_accumulated_time / double(run.iterations) / points * 1e6;
            m_usPerPoint[run.run_name.function_name][int64_t(points)] = usPerPoint;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nmicroseconds per added point (flat is the goal: 10 000 / 100 within 2x)\n");
        const auto reference = m_usPerPoint.find("captureRebuildingOutline");
        for (const auto &[name, byLength] : m_usPerPoint) {
            std::printf("%-44s", name.c_str());
            for (int64_t length : strokeLengths) {
                const auto at = byLength.find(length);
                if (at != byLength.end())
                    std::printf("  %6lld: %8.3f", static_cast<long long>(length), at->second);
            }
            const auto first = byLength.find(strokeLengths.front());
            const auto last = byLength.find(strokeLengths.back());
            if (first != byLength.end() && last != byLength.end())
                std::printf("   growth 10000/100: %.2fx", last->second / first->second);
            if (reference != m_usPerPoint.end() && name != reference->first) {
                const auto refLast = reference->second.find(strokeLengths.back());
                if (refLast != reference->second.end() && last != byLength.end())
                    std::printf("   vs rebuilding at 10000: %.0fx faster", refLast->second / last->second);
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<int64_t, double>> m_usPerPoint;
};

} // namespace

int main(int argc, char **argv)
{
    SummaryReporter reporter;
    return runQtBenchmarks(argc, argv, reporter);
}
