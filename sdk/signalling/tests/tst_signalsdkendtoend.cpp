// The signalling facade as a host uses it, through the process's own managers,
// server discovery, TCP transport and HTTP client, against a fake back end and
// a frame server on 127.0.0.1. The registry is filled once per process, so
// this program holds one test.
#include "fakebackend.h"
#include "frameserver.h"
#include "recordinglisteners.h"
#include "signallingroutes.h"
#include "streamentries.h"

#include "sdkconfig.h"
#include "util/sdkjson.h"

#include "vqmediasdk/vqsignalsdk.h"
#include "vqmediasdk/zorvilog.h"

#include <gtest/gtest.h>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FrameServer;
using sdktest::RecordingReceipt;
using sdktest::RecordingStatusListener;
using sdktest::RecordingStreamListener;
using sdktest::RecordingUserListener;
namespace paths = sdktest::paths;

TEST(SignalSdkEndToEnd, AHostLogsInJoinsHearsAMemberPublishesHearsAStreamAndLeaves)
{
    FakeBackend backend;
    FrameServer frames;
    sdktest::routeSignallingBackEnd(backend, frames);

    VqSignalSdk &sdk = VqSignalSdk::getInstance();
    sdk.setCustomServer(backend.baseUrl() + paths::select);
    sdk.initSdk("app-key", 7, "");
    ASSERT_TRUE(backend.waitForRequests(paths::probe, 1));
    RecordingUserListener users;
    sdk.addUserListener(&users);
    sdktest::LogCapture userLines("usermanager");

    RecordingReceipt login;
    sdk.login("u1", &login);
    ASSERT_TRUE(frames.waitForConnections(1));
    frames.sendFrame('R', R"({"session_id":"s1","session_token":"t1","client_id":"c"})");
    ASSERT_TRUE(login.waitForEvent("success"));
    EXPECT_TRUE(sdk.isLogin());
    EXPECT_EQ(sdk.getSelfSessionId(), "s1");

    RecordingReceipt joined;
    User me;
    me.setUserNickName("Ann");
    sdk.joinRoom(me, "room-1", "Maths", &joined);
    ASSERT_TRUE(joined.waitForEvent("success"));
    // The join has handed its reply on (the member list starts from it).
    ASSERT_TRUE(users.waitForEvent("login end"));
    EXPECT_TRUE(sdk.isJoinedRoom());
    const auto joins = backend.requestsTo(paths::userAdd);
    ASSERT_EQ(joins.size(), 1u);
    Json::Value body;
    ASSERT_TRUE(parseJson(joins[0].body, body));
    EXPECT_EQ(body["room_sdk_id"].asString(), "room-1");
    EXPECT_EQ(body["session_token"].asString(), "t1");

    frames.sendFrame('a',
                     R"({"room_sdk_id":"room-1","session_id":"s2","session_extend":"",)"
                     R"("user_extend":"{\"user_id\":\"u2\",\"user_nickname\":\"Bo\"}"})");
    ASSERT_TRUE(users.waitForEvent("in s2"));
    EXPECT_EQ(sdk.getUserBySessionId("s2").userNickName(), "Bo");

    // The own stream goes to the room through the stream manager; the
    // member's announced stream reaches the status and stream listeners.
    RecordingStatusListener statuses;
    RecordingStreamListener streams;
    sdk.addStatusListener(&statuses);
    sdk.addStreamListener(&streams);
    backend.setRoute(paths::statusAdd, {200, R"({"errorcode":0,"status_id":"st-own"})"});
    Stream own;
    own.setStreamInfo(R"({"aid":11,"vid":12})");
    RecordingReceipt published;
    sdk.startPublishStream(own, &published);
    ASSERT_TRUE(published.waitForEvent("success"));
    Json::Value add;
    ASSERT_TRUE(parseJson(backend.requestsTo(paths::statusAdd).front().body, add));
    EXPECT_EQ(add["tag"].asString(), "stream");
    EXPECT_EQ(add["session_token"].asString(), "t1");
    Json::Value announced;
    ASSERT_TRUE(parseJson(add["status_extend"].asString(), announced));
    EXPECT_EQ(announced["session_id"].asString(), "s1");
    EXPECT_EQ(announced["stream_info"].asString(), R"({"aid":11,"vid":12})");

    const std::string theirs = sdktest::streamJson(21, 22);
    frames.sendFrame('i', sdktest::statusEntry("stream", "st-2", "s2", theirs));
    ASSERT_TRUE(statuses.waitForEvent("add st-2 stream " + theirs));
    ASSERT_TRUE(streams.waitForEvent("created 21_22 st-2 Bo"));
    sdk.removeStatusListener(&statuses);
    sdk.removeStreamListener(&streams);

    sdk.leaveRoom();
    // The leave has ended before the process does.
    ASSERT_TRUE(userLines.waitForEvent("UserManager:quit room success"));
    ASSERT_TRUE(backend.waitForRequests(paths::userDelete, 1));
    EXPECT_EQ(backend.requestsTo(paths::userDelete).front().body, R"({"session_token":"t1"})");
    sdk.removeUserListener(&users);
    sdk.logout();
}
