// One stroke point of a board, from the panel's move signal to the command
// sender's queue:
//
// - stroke_point/ours/points:N: a stroke of N points emitted by a drawing
//   panel, each turned into its payload by the board synchroniser and handed
//   to the command adapter's queue (formatted and appended under its lock).
// - stroke_point/rapidjson/points:N: the same payloads built with RapidJSON's
//   Writer and pushed onto a mutex-guarded queue.
//
// The goals: ours within 2x of the reference, and the time per point flat
// from 100 to 10 000 points.
#include "boardcounters.h"
#include "commandadapteragora.h"
#include "commandsubject.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "session/sessioninfo.h"
#include "signallingservice.h"
#include "writingsynccontext.h"
#include "writingsynchronizer.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/pointdata.h>
#include <nyDraw/shapedataconverter.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace {

// A service that never joins: the queue only grows while a stroke is timed.
class IdleService : public SignallingService
{
public:
    void setCallback(SignallingCallback *) override { }
    void login(const QByteArray &, const QByteArray &, const QByteArray &, quint32, const QByteArray &, int,
               int) override
    { }
    void logout() override { }
    void channelJoin(const QByteArray &) override { }
    void channelLeave(const QByteArray &) override { }
    void messageChannelSend(const QByteArray &, const QByteArray &, const QByteArray &) override { }
    void release() override { }
};

const QString kStart = QStringLiteral(R"({"userId":"t1","pageId":"MAINPANEL0","shapeType":288,"shapeId":"s1",)"
                                      R"("penWidth":3,"penColor":"#ff0000","pointIndex":0,"x":0.1,"y":0.1,)"
                                      R"("pressure":1})");

// A board whose sender queues into an adapter of its own.
struct Board
{
    Board()
    {
        // No session record: a live class as far as the sender can tell, and
        // no room folder made in the user's data.
        CommandAdapterOptions options;
        options.appId = "0123456789abcdef0123456789abcdef";
        options.pendingLimit = 1 << 30;
        adapter = std::make_unique<CommandAdapterAgora>(std::make_unique<IdleService>(), options);
        subject = std::make_unique<CommandSubject>(adapter.get());
        panel = std::make_unique<DrawPanel>();
        panel->resize(1000, 500);
        panel->setIsAutoSave(false);
        WritingSyncContext context;
        context.session = &session;
        context.subject = subject.get();
        context.counters = &counters;
        sync = std::make_unique<WritingSynchronizer>(panel.get(), WritingSynchronizer::MainPanel, nullptr, context);
        shape.reset(ShapeDataConverter::fromDrawingStartArg(kStart, QRectF()));
        shape->setPageId(QStringLiteral("MAINPANEL0"));
    }

    SessionInfo session;
    BoardCounters counters;
    std::unique_ptr<CommandAdapterAgora> adapter;
    std::unique_ptr<CommandSubject> subject;
    std::unique_ptr<DrawPanel> panel;
    std::unique_ptr<WritingSynchronizer> sync;
    std::unique_ptr<LogicalShape> shape;
};

PointData pointAt(int index, int count)
{
    const float t = float(index) / float(count);
    return PointData(QStringLiteral("s1"), index, 0.1f + 0.8f * t, 0.2f + 0.5f * t, 0.5f);
}

void strokePointOurs(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto board = std::make_unique<Board>();
        state.ResumeTiming();
        for (int i = 1; i <= count; ++i)
            emit board->panel->onLocalDrawingMoving(board->shape.get(), pointAt(i, count));
        state.PauseTiming();
        if (board->adapter->pendingCount() != count)
            state.SkipWithError("a point did not reach the queue");
        board.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void strokePointRapidJson(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::mutex mutex;
        std::deque<std::string> queue;
        state.ResumeTiming();
        for (int i = 1; i <= count; ++i) {
            const PointData point = pointAt(i, count);
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            writer.StartObject();
            writer.Key("userId");
            writer.String("t1");
            writer.Key("pageId");
            writer.String("MAINPANEL0");
            writer.Key("shapeId");
            writer.String("s1");
            writer.Key("index");
            writer.Int(point.index());
            writer.Key("x");
            writer.Double(point.x());
            writer.Key("y");
            writer.Double(point.y());
            writer.Key("pressure");
            writer.Double(point.pressure());
            writer.EndObject();
            std::string text = "16,1|-^-|";
            text.append(buffer.GetString(), buffer.GetSize());
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(text));
        }
        state.PauseTiming();
        if (int(queue.size()) != count)
            state.SkipWithError("a point did not reach the queue");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

int main(int argc, char **argv)
{
    for (const auto &[name, fn] : {std::pair {"stroke_point/ours", &strokePointOurs},
                                   std::pair {"stroke_point/rapidjson", &strokePointRapidJson}})
        benchmark::RegisterBenchmark(name, fn)->ArgName("points")->Arg(100)->Arg(1000)->Arg(10000)->Unit(
            benchmark::kMicrosecond);
    using Goal = RatioReporter::Goal;
    const auto real = RatioReporter::Clock::Real;
    RatioReporter reporter({{"ours", "rapidjson", "", 1.0, real, {Goal::AtLeast, 1 / 2.0}},
                            {"points:10000",
                             "points:100",
                             "time per point, 100 against 10 000 points (1 is flat)",
                             100.0,
                             real,
                             {Goal::AtLeast, 1 / 2.0, "ours"}}});
    return runQtBenchmarks(argc, argv, reporter);
}
