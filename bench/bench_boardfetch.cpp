// A board's fetch answer from the board service, 1 000 and 10 000 records:
//
// - json/ours/records:N: the reply body read into the board's history and
//   walked for its records, as the fetch and its parse job do;
//   json/rapidjson/records:N: RapidJSON's DOM parse of the same bytes, its
//   envelope checked and its records walked the same way. The goal: ours
//   within 2x.
// - build/ours/records:N: the whole parse job, each record built into a shape.
// - add/ours/records:N: the GUI thread's part, each built shape added to a
//   drawing panel; its time per shape is printed.
// - replay/hidden/records:N: the same through the queue that hands built
//   shapes to the GUI thread in batches, with the event loop running between
//   them, into a panel that is not shown; the goal: time per shape at 10 000
//   within 1.5x of that at 1 000, and no batch over 50 ms (the counter
//   longest_batch_ms).
// - join/shown/records:N: the same into a shown 1280 x 720 panel (offscreen:
//   its window is an image), timed by the GUI thread's CPU until the board is
//   drawn, followed by the scene's index of the new shapes, which Qt builds at
//   the first look-up or soon after the last shape came. The counter
//   longest_step_ms is the longest turn of the event loop, by the GUI thread's
//   CPU: how long input waited at worst. The goals: no turn over 100 ms at
//   1 000 records and over 250 ms at 10 000.
// - rebuild/records:N: that board drawn anew once on the shown panel (after
//   a slight zoom), until drawn.
//   The join's goal: its GUI thread's CPU within 1.5x of what the board needs
//   anyway, the hidden replay plus one rebuild.
#include "boardhistory.h"
#include "builtshapequeue.h"
#include "eventloopsteps.h"
#include "interleavedruns.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/pointdata.h>
#include <nyDraw/shapedataconverter.h>

#include <rapidjson/document.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace {

const QRectF kPage(0, 0, 1280, 720);

// A stroke record of 40 points, as a board stores it, under its own id. The
// strokes lie side by side over the page, as on a board drawn full.
QString strokeRecord(int index)
{
    const QString start = QStringLiteral(R"({"userId":"t1","pageId":"MAINPANEL0","shapeType":288,)"
                                         R"("shapeId":"s%1","penWidth":3,"penColor":"#ff0000","pointIndex":0,)"
                                         R"("x":0.1,"y":0.1,"pressure":1})")
                              .arg(index);
    std::unique_ptr<LogicalShape> shape(ShapeDataConverter::fromDrawingStartArg(start, kPage));
    const float dx = float((index * 37) % 1100);
    const float dy = float((index * 53) % 600);
    const QString id = QStringLiteral("s%1").arg(index);
    for (int i = 0; i < 40; ++i) {
        PointData point(id, i + 1, dx + float(4 * i), dy + float(2 * i + (i % 3)), 0.5f);
        if (i == 39)
            shape->drawingEnd(point);
        else
            shape->drawingMove(point);
    }
    shape->normalizeMapTo(kPage);
    return ShapeDataConverter::toJson(shape.get());
}

QByteArray answerBytes(int records)
{
    QJsonObject pages;
    for (int page = 0; page < 20; ++page) {
        QJsonArray shapes;
        for (int i = page; i < records; i += 20)
            shapes.append(QJsonObject {{QStringLiteral("s%1").arg(i), strokeRecord(i)}});
        pages.insert(QString::number(page), shapes);
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("code"), 100}, {QStringLiteral("data"), pages}})
        .toJson(QJsonDocument::Compact);
}

// The history the board reads from the reply body.
BoardHistory historyOf(const QByteArray &body)
{
    bool isSuccess = false;
    int errCode = 0;
    QString errString;
    return BoardHistory::fromReplyBody(body, isSuccess, errCode, errString);
}

void jsonOurs(benchmark::State &state)
{
    const QByteArray bytes = answerBytes(int(state.range(0)));
    for (auto _ : state) {
        qsizetype total = 0;
        historyOf(bytes).forEachRecord([&total](const QString &record) {
            total += record.size();
            return true;
        });
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void jsonRapidJson(benchmark::State &state)
{
    const QByteArray bytes = answerBytes(int(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(bytes.constData(), size_t(bytes.size()));
        size_t total = 0;
        const auto code = document.IsObject() ? document.FindMember("code") : document.MemberEnd();
        const auto data = document.IsObject() ? document.FindMember("data") : document.MemberEnd();
        if (code != document.MemberEnd() && code->value.IsNumber() && code->value.GetDouble() == 100
            && data != document.MemberEnd() && data->value.IsObject()) {
            for (const auto &page : data->value.GetObject()) {
                if (!page.value.IsArray())
                    continue;
                for (const auto &element : page.value.GetArray()) {
                    if (element.IsObject() && element.MemberBegin() != element.MemberEnd()
                        && element.MemberBegin()->value.IsString())
                        total += element.MemberBegin()->value.GetStringLength();
                }
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void buildOurs(benchmark::State &state)
{
    const QByteArray bytes = answerBytes(int(state.range(0)));
    for (auto _ : state) {
        int built = 0;
        historyOf(bytes).forEachRecord([&built](const QString &record) {
            const std::unique_ptr<LogicalShape> shape(ShapeDataConverter::fromJson(record, kPage));
            built += shape != nullptr;
            return shape != nullptr;
        });
        if (built != state.range(0))
            state.SkipWithError("a record was not built");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::vector<QString> strokeRecords(int count)
{
    std::vector<QString> records;
    for (int i = 0; i < count; ++i)
        records.push_back(strokeRecord(i));
    return records;
}

// An empty board page, 1280 x 720, as the GUI thread fills it.
std::unique_ptr<DrawPanel> boardPanel()
{
    auto panel = std::make_unique<DrawPanel>();
    panel->resize(1280, 720);
    panel->setIsAutoSave(false);
    panel->setNormalizeCoordinate(kPage);
    panel->setPage(QStringLiteral("MAINPANEL0"));
    // The area a shown panel of this size gives its scene; the scene's index is built over it.
    panel->scene()->setSceneRect(kPage);
    return panel;
}

void addOurs(benchmark::State &state)
{
    const int count = int(state.range(0));
    const std::vector<QString> records = strokeRecords(count);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DrawPanel> panel = boardPanel();
        std::vector<LogicalShape *> shapes;
        for (const QString &record : records)
            shapes.push_back(ShapeDataConverter::fromJson(record, kPage));
        state.ResumeTiming();
        for (LogicalShape *shape : shapes)
            panel->onShapeAdded(shape->userId(), shape, true);
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The built shapes waiting for the GUI thread, as the parse job leaves them.
std::unique_ptr<BuiltShapeQueue> queueInto(DrawPanel &panel, const std::vector<QString> &records)
{
    auto queue = std::make_unique<BuiltShapeQueue>(
        [&panel](std::unique_ptr<LogicalShape> shape) {
            const QString userId = shape->userId();
            panel.onShapeAdded(userId, shape.release(), true);
        },
        8);
    for (const QString &record : records)
        queue->push(std::unique_ptr<LogicalShape>(ShapeDataConverter::fromJson(record, kPage)));
    return queue;
}

// Until every shape is in the panel and the board is drawn.
void replay(const BuiltShapeQueue &queue, EventLoopSteps &steps)
{
    steps.settle([&queue] { return queue.pendingCount() > 0; });
}

// What Qt does at the first look-up in the scene, or 2 s after the last shape came.
void indexShapes(DrawPanel &panel, EventLoopSteps &steps)
{
    steps.run([&panel] { benchmark::DoNotOptimize(panel.scene()->items(QPointF(640, 360))); });
}

void replayHidden(benchmark::State &state)
{
    const std::vector<QString> records = strokeRecords(int(state.range(0)));
    double longestBatchMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DrawPanel> panel = boardPanel();
        std::unique_ptr<BuiltShapeQueue> queue = queueInto(*panel, records);
        state.ResumeTiming();
        EventLoopSteps steps;
        replay(*queue, steps);
        state.PauseTiming();
        longestBatchMs = std::max(longestBatchMs, queue->longestBatchNs() / 1e6);
        queue.reset();
        panel.reset();
        state.ResumeTiming();
    }
    state.counters["longest_batch_ms"] = longestBatchMs;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::unique_ptr<DrawPanel> shownBoardPanel()
{
    std::unique_ptr<DrawPanel> panel = boardPanel();
    panel->setFrameShape(QFrame::NoFrame);
    panel->show();
    EventLoopSteps().settle();
    return panel;
}

void joinShown(benchmark::State &state)
{
    const std::vector<QString> records = strokeRecords(int(state.range(0)));
    EventLoopSteps steps;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DrawPanel> panel = shownBoardPanel();
        std::unique_ptr<BuiltShapeQueue> queue = queueInto(*panel, records);
        state.ResumeTiming();
        replay(*queue, steps);
        indexShapes(*panel, steps);
        state.PauseTiming();
        queue.reset();
        panel.reset();
        state.ResumeTiming();
    }
    state.counters["longest_step_ms"] = steps.longestCpuMs;
    state.counters["longest_step_wall_ms"] = steps.longestWallMs;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void rebuild(benchmark::State &state)
{
    std::unique_ptr<DrawPanel> panel = shownBoardPanel();
    EventLoopSteps steps;
    replay(*queueInto(*panel, strokeRecords(int(state.range(0)))), steps);
    indexShapes(*panel, steps);
    qreal factor = 1.001;
    for (auto _ : state) {
        panel->QGraphicsView::scale(factor, factor);
        factor = 1 / factor;
        steps.settle();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

QImage onWhite(const QSize &size, const std::function<void(QPainter &)> &draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    draw(painter);
    return image;
}

// The shown panel must end with every stroke in its picture: against the
// scene drawn afresh, antialiased edges may differ slightly where strokes
// overlap; a stroke missing differs by far more.
bool joinDrawsEveryStroke()
{
    std::unique_ptr<DrawPanel> panel = shownBoardPanel();
    EventLoopSteps steps;
    replay(*queueInto(*panel, strokeRecords(1000)), steps);
    QWidget *viewport = panel->viewport();
    const QImage shown = onWhite(viewport->size(), [viewport](QPainter &painter) {
        viewport->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    });
    const QImage fresh = onWhite(viewport->size(), [&panel](QPainter &painter) {
        painter.setRenderHints(panel->renderHints());
        panel->scene()->render(&painter, kPage, kPage);
    });
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            differing += std::abs(qGray(shown.pixel(x, y)) - qGray(fresh.pixel(x, y))) > 24;
    }
    if (differing <= shown.width() * shown.height() / 10000)
        return true;
    std::fprintf(stderr, "the joined panel's picture differs from the scene drawn afresh at %d pixels\n", differing);
    return false;
}

class FetchReporter : public RatioReporter
{
public:
    FetchReporter()
        : RatioReporter({{"ours", "rapidjson", "", 1.0, Clock::Real, {Goal::AtLeast, 0.5}},
                         {"records:1000",
                          "records:10000",
                          "growth per shape from 1 000 to 10 000 records",
                          0.1,
                          Clock::Real,
                          {Goal::AtMost, 1.5, "replay/hidden"}}})
    { }

    void Finalize() override
    {
        for (const int count : {1000, 10000}) {
            const std::string records = "records:" + std::to_string(count);
            const std::string figure = std::to_string(count) + " records: ";
            // In the benchmark's unit, milliseconds.
            const double ms = timeOf("add/ours/" + records);
            if (ms > 0)
                note("add" + std::to_string(count),
                     "GUI thread per added shape, " + std::to_string(count)
                         + " records: " + std::to_string(ms * 1000.0 / count) + " us");
            if (const auto batchMs = counterOf("replay/hidden/" + records, "longest_batch_ms"))
                goal(figure + "the queue's longest batch into a hidden panel, ms", *batchMs, {Goal::AtMost, 50});
            const double joinMs = cpuTimeOf("join/shown/" + records);
            const double anywayMs = cpuTimeOf("replay/hidden/" + records) + cpuTimeOf("rebuild/" + records);
            if (joinMs > 0 && anywayMs > 0)
                goal(figure + "join into a shown panel, GUI thread CPU over the hidden replay's plus one rebuild's",
                     joinMs / anywayMs, {Goal::AtMost, 1.5});
            if (const auto stepMs = counterOf("join/shown/" + records, "longest_step_ms"))
                goal(figure + "longest turn of the event loop in that join, GUI thread CPU, ms", *stepMs,
                     {Goal::AtMost, count == 1000 ? 100.0 : 250.0});
        }
        RatioReporter::Finalize();
    }
};

} // namespace

int main(int argc, char **argv)
{
    for (const auto &[name, fn] : {std::pair {"json/ours", &jsonOurs}, std::pair {"json/rapidjson", &jsonRapidJson},
                                   std::pair {"build/ours", &buildOurs}, std::pair {"add/ours", &addOurs}})
        benchmark::RegisterBenchmark(name, fn)->ArgName("records")->Arg(1000)->Arg(10000)->Unit(
            benchmark::kMillisecond);
    // A panel per run: a few runs, each long enough to measure, and the median
    // of five of them, interleaved with the others'.
    for (const auto &[name, fn, iterations] :
         {std::tuple {"replay/hidden", &replayHidden, 3}, std::tuple {"join/shown", &joinShown, 1},
          std::tuple {"rebuild", &rebuild, 1}})
        benchmark::RegisterBenchmark(name, fn)
            ->ArgName("records")
            ->Arg(1000)
            ->Arg(10000)
            ->Iterations(iterations)
            ->Repetitions(5)
            ->Unit(benchmark::kMillisecond);
    FetchReporter reporter;
    InterleavedRuns runs(argc, argv);
    return runQtBenchmarks(runs.argc(), runs.argv(), reporter, &joinDrawsEveryStroke);
}
