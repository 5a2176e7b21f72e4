// The media facade with the process's own signalling SDK, managers, TCP
// transport and HTTP client, against a fake back end and a frame server on
// 127.0.0.1; only the stream threads are doubles. The signalling registry is
// filled once per process, so this program holds one test.
#include "../../signalling/tests/streamentries.h"
#include "fakebackend.h"
#include "frameserver.h"
#include "mediasdkfixture.h"
#include "recordinglisteners.h"
#include "signallingroutes.h"

#include "vqmediasdk/vqsignalsdk.h"
#include "vqmediasdk/zorvilog.h"

#include <gtest/gtest.h>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FrameServer;
using sdktest::RecordingReceipt;
namespace paths = sdktest::paths;

TEST(MediaSdkEndToEnd, APublicationIsReportedAfterTheRoomHasItAndAMembersStreamPlays)
{
    FakeBackend backend;
    FrameServer frames;
    sdktest::routeSignallingBackEnd(backend, frames);
    backend.setRoute(paths::mediaIds, {200, R"({"errorcode":0,"ids":[]})"});

    VqSignalSdk &signal = VqSignalSdk::getInstance();
    signal.setCustomServer(backend.baseUrl() + paths::select);
    signal.initSdk("app-key", 7, "");
    ASSERT_TRUE(backend.waitForRequests(paths::probe, 1));
    RecordingReceipt login;
    signal.login("u1", &login);
    ASSERT_TRUE(frames.waitForConnections(1));
    frames.sendFrame('R', R"({"session_id":"s1","session_token":"t1","client_id":"c"})");
    ASSERT_TRUE(login.waitForEvent("success"));
    RecordingReceipt joined;
    User me;
    me.setUserNickName("Ann");
    signal.joinRoom(me, "room-1", "Maths", &joined);
    ASSERT_TRUE(joined.waitForEvent("success"));

    sdktest::MediaSdkFixture media;
    auto sdk = std::make_unique<VqMediaSdkPrivate>(VqMediaSdkParts {signallingOfProcess(), *media.helper, media.bridge,
                                                                    media.mediaLog, media.log, media.monitors,
                                                                    media.threads, media.config});
    sdk->addMediaListener(&media.listener);

    // The result waits for the room's reply, which takes a while.
    constexpr int replyDelayMs = 400;
    backend.setRoute(paths::statusAdd, {200, R"({"errorcode":0,"status_id":"st-own"})", replyDelayMs});
    media.giveIds({11, 12});
    const auto started = std::chrono::steady_clock::now();
    const std::string id = sdk->startPublish(media.profile());
    ASSERT_EQ(id, "11_12");
    ASSERT_TRUE(media.listener.waitForEvent("result 11_12 1  0"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(replyDelayMs));
    const auto adds = backend.requestsTo(paths::statusAdd);
    ASSERT_EQ(adds.size(), 1u);
    Json::Value add;
    ASSERT_TRUE(parseJson(adds.front().body, add));
    EXPECT_EQ(add["tag"].asString(), "stream");
    Json::Value extend;
    ASSERT_TRUE(parseJson(add["status_extend"].asString(), extend));
    EXPECT_EQ(extend["session_id"].asString(), "s1");
    Json::Value info;
    ASSERT_TRUE(parseJson(extend["stream_info"].asString(), info));
    EXPECT_EQ(info["aid"].asInt(), 11);
    EXPECT_EQ(info["vid"].asInt(), 12);

    // A member's stream announced by the room reaches the host, and plays.
    // The member and its stream name the same owner, as the room's always do:
    // a stream that comes before its owner's arrival is told of waits for it.
    frames.sendFrame('a', sdktest::memberJson(21));
    frames.sendFrame('i', sdktest::statusEntry("stream", "st-21", "s21", sdktest::streamJson(21, 22)));
    ASSERT_TRUE(media.listener.waitForEvent("create 21_22"));
    media.giveIds({31, 32});
    sdk->startPlay("21_22", media.profile());
    ASSERT_TRUE(media.listener.waitForEvent("result 21_22 1  0"));
    EXPECT_TRUE(sdk->isPlaying("21_22"));

    backend.setRoute(paths::statusDelete, {});
    sdk->stopPublish(id);
    ASSERT_TRUE(media.listener.waitForEvent("destroy 11_12"));
    ASSERT_TRUE(backend.waitForRequests(paths::statusDelete, 1));
    sdk.reset();
    signal.leaveRoom();
    ASSERT_TRUE(backend.waitForRequests(paths::userDelete, 1));
    signal.logout();
}
