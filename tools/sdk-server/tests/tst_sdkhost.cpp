// The process's own signalling SDK as one host and a host spoken by hand as
// the other, meeting through the server over TCP: the SDK logs in, joins,
// hears the other arrive, chat goes both ways, a call reaches the other, and
// the SDK hears the other leave. The SDK's managers are process-wide, so this
// program holds one test, built once for TCP, once for KCP over UDP
// (SDKHOST_UDP), as the select URL asks, and once more over UDP with the
// server losing SDKHOST_LOSS percent of the datagrams.
#include "rawhost.h"
#include "recordinglisteners.h"
#include "sdkserver.h"

#include "sdkconfig.h"
#include "signal/signalframe.h"
#include "util/sdkjson.h"

#include "vqmediasdk/vqsignalsdk.h"
#include "vqmediasdk/zorvilog.h"

#include <gtest/gtest.h>

using namespace sdkserver;
using sdktest::RecordingChatListener;
using sdktest::RecordingReceipt;
using sdktest::RecordingUserListener;

TEST(SdkHost, TheSdkMeetsAnotherHostThroughTheServer)
{
#ifdef SDKHOST_LOSS
    ServerOptions options;
    options.lossPercent = SDKHOST_LOSS;
    SdkServer server(options);
#else
    SdkServer server;
#endif
    ASSERT_TRUE(server.start());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.ports().http);
    zorvi::sdkConfig().httpScheme = "http://";
    zorvi::ZorviLog::getInstance().setLogUrl(base + "/v1/clientproducer/pushdata");

    zorvi::VqSignalSdk &sdk = zorvi::VqSignalSdk::getInstance();
#ifdef SDKHOST_UDP
    const bool udp = true;
#else
    const bool udp = false;
#endif
    sdk.setCustomServer(base + "/zorvi/signaling/server/select.do" + (udp ? "?transport=udp" : ""));
    sdk.initSdk("app-key", 7, "");
    RecordingUserListener users;
    RecordingChatListener chats;
    sdk.addUserListener(&users);
    sdk.addChatListener(&chats);
    RecordingReceipt login;
    sdk.login("u1", &login);
    ASSERT_TRUE(login.waitForEvent("success"));
    const std::string own = sdk.getSelfSessionId();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(sdk.isUdp(), udp);

    zorvi::User me;
    me.setUserNickName("Ann");
    RecordingReceipt joined;
    sdk.joinRoom(me, "room-1", "Maths", &joined);
    ASSERT_TRUE(joined.waitForEvent("success"));

    RawHost other;
    ASSERT_TRUE(other.connect(server.ports().http, server.ports().tcp));
    ASSERT_EQ(other.enter("room-1", R"({"user_id":"u2","user_nickname":"Bo"})"), 0);
    const std::string theirs = other.session().session_id;
    ASSERT_TRUE(users.waitForEvent("in " + theirs));
    EXPECT_EQ(sdk.getUserBySessionId(theirs).userNickName(), "Bo");

    RecordingReceipt sent;
    sdk.sendBroadcastChat("hello Bo", &sent);
    ASSERT_TRUE(sent.waitForEvent("success"));
    const zorvi::ChatPrivate heard = zorvi::readChat(other.frames().waitFor(zorvi::MsgChat));
    EXPECT_EQ(heard.message, "hello Bo");
    EXPECT_EQ(heard.send_session_id, own);

    Json::Value answer;
    answer["message"] = "hi Ann";
    ASSERT_EQ(other.post("/room/chat/broadcast.do", answer)["errorcode"], 0);
    EXPECT_TRUE(chats.waitForEvent("hi Ann from " + theirs + " Bo"));

    RecordingReceipt called;
    sdk.sendTcpUnicastRpc("turn page", 5, theirs, 0, &called);
    ASSERT_TRUE(called.waitForEvent("success"));
    EXPECT_EQ(zorvi::readRpc(other.frames().waitFor(zorvi::MsgRpc)).message, "turn page");

    ASSERT_EQ(other.post("/room/user/delete.do", Json::Value(Json::objectValue))["errorcode"], 0);
    EXPECT_TRUE(users.waitForEvent("out " + theirs));

    sdk.leaveRoom();
    sdk.removeChatListener(&chats);
    sdk.removeUserListener(&users);
    sdk.logout();
}
