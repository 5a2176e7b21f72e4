// Which plays a host counts as stopped for good when it leaves.
#include "playwatch.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Clock = PlayWatch::Clock;
using std::chrono::seconds;

const seconds kQuiet(10);

struct WatchCase
{
    const char *name;
    // What the room and the frames did, the last frame `since` before the look.
    std::function<void(PlayWatch &watch, Clock::time_point lastFrame)> events;
    seconds since;
    bool stalled;
};

void PrintTo(const WatchCase &c, std::ostream *out)
{
    *out << c.name;
}

class PlayWatchStalled : public testing::TestWithParam<WatchCase>
{
};

TEST_P(PlayWatchStalled, OnlyOfferedStreamsWhoseFramesStopped)
{
    const Clock::time_point now = Clock::time_point() + seconds(1000);
    PlayWatch watch;
    GetParam().events(watch, now - GetParam().since);
    EXPECT_EQ(watch.stalled(kQuiet, now),
              GetParam().stalled ? std::vector<std::string> {"s"} : std::vector<std::string> {});
}

void offeredThenFrames(PlayWatch &watch, Clock::time_point lastFrame)
{
    watch.offered("s");
    watch.frameShown("s", lastFrame - seconds(1));
    watch.frameShown("s", lastFrame);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayWatchStalled,
                         testing::Values(WatchCase {"FramesStillCome", offeredThenFrames, seconds(1), false},
                                         WatchCase {"FramesStopped", offeredThenFrames, seconds(11), true},
                                         WatchCase {"WithdrawnAfterItsFrames",
                                                    [](PlayWatch &watch, Clock::time_point lastFrame) {
                                                        offeredThenFrames(watch, lastFrame);
                                                        watch.withdrawn("s");
                                                    },
                                                    seconds(60), false},
                                         WatchCase {"LeftOutOfARejoinsList",
                                                    [](PlayWatch &watch, Clock::time_point lastFrame) {
                                                        offeredThenFrames(watch, lastFrame);
                                                        watch.listed({"other"});
                                                    },
                                                    seconds(60), false},
                                         // The room offers the stream again after a rejoin, but no frame follows.
                                         WatchCase {"OfferedAgainWithoutFrames",
                                                    [](PlayWatch &watch, Clock::time_point lastFrame) {
                                                        offeredThenFrames(watch, lastFrame);
                                                        watch.listed({});
                                                        watch.offered("s");
                                                    },
                                                    seconds(60), true},
                                         WatchCase {"OfferedWithoutAnyFrame",
                                                    [](PlayWatch &watch, Clock::time_point) { watch.offered("s"); },
                                                    seconds(60), false}),
                         [](const testing::TestParamInfo<WatchCase> &info) { return info.param.name; });

} // namespace
