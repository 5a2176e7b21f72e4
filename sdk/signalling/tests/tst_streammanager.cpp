#include "fakebackend.h"
#include "recordinglisteners.h"
#include "registrydoubles.h"
#include "sdkdoubles.h"
#include "streamentries.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/sdkjson.h"
#include "v3/entity/streambean.h"
#include "v3/listener/roomwaitreceipt.h"
#include "v3/manager/streammanager.h"
#include "v3/manager/usermanager.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeServerState;
using sdktest::LogCapture;
using sdktest::memberJson;
using sdktest::RecordingReceipt;
using sdktest::RecordingStreamListener;
using sdktest::RecordingUserListener;
using sdktest::RegistryDoubles;
using sdktest::statusEntry;
using sdktest::streamJson;
namespace paths = sdktest::paths;

namespace {

const char *const token = "token-secret-5";
const FakeBackend::Route dropped {200, "", 0, FakeBackend::Mode::DropConnection};
const char *const relay = R"({"aid":12,"url":"rtmp://a","vid":34})";

User member(int aid, const std::string &nickname)
{
    User user;
    user.setSession_id("s" + std::to_string(aid));
    user.setUser_extend(R"({"user_id":"u)" + std::to_string(aid) + R"(","user_nickname":")" + nickname + R"("})");
    return user;
}

// The same stream as a renewed session publishes it: its text names that
// session.
std::string inSession(const std::string &json, const std::string &sessionId)
{
    Json::Value stream;
    zorvi::parseJson(json, stream);
    stream["session_id"] = sessionId;
    return zorvi::jsonToText(stream);
}

// The media facade's receipt of an announcement, which waits for the room.
class RecordingRoomWaitReceipt : public RoomWaitReceipt, public sdktest::EventRecorder
{
public:
    void onSuccess() override { record("success"); }
    void onError(const std::string &message) override { record("error " + message); }
    void onError() override { record("error"); }
};

// A stream entry the server announces, of the owner streamJson(aid) names.
StreamBean announced(int aid, int vid, const std::string &statusId)
{
    return StreamBean(streamJson(aid, vid), "s" + std::to_string(aid), statusId);
}

class StreamManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sdkConfig().httpScheme = "http://";
        sdkConfig().publishRetryDelayMs = 20;
        sdkConfig().streamHandOverMs = 5;
        doubles.fill(registry);
        doubles.loggedIn = true;
        doubles.setSession("s0", token);
        servers.setHttpHost("127.0.0.1");
        servers.setPorts(backend.port(), 0, 0);
        backend.setRoute(paths::statusAdd, {200, R"({"errorcode":0,"status_id":"st-1"})"});
        backend.setRoute(paths::statusDelete, {});
        backend.setRoute(paths::mediaIds, {200, "[7,8,9]"});
        start();
    }
    void TearDown() override
    {
        manager->stopWork();
        manager.reset();
        sdkConfig() = SdkConfig();
    }
    // A manager registered with the registry's user manager.
    void start()
    {
        if (manager)
            manager->stopWork();
        manager = std::make_unique<StreamManager>(registry, servers, diagnostics);
        registry.streamCalls = manager.get();
        registry.streamEvents = manager.get();
        manager->addListener(&streams);
    }
    // Every request, retry and notice has ended; the manager starts no more.
    void settle() { manager->stopWork(); }
    std::string addUrl() const { return "url:http://127.0.0.1:" + std::to_string(backend.port()) + paths::statusAdd; }
    void publish(const std::string &json = streamJson(1, 2))
    {
        RecordingReceipt published;
        manager->sendStream(json, &published);
        ASSERT_TRUE(published.waitForEvents(1));
        ASSERT_EQ(published.events(), std::vector<std::string> {"success"});
    }
    std::vector<std::string> listed()
    {
        std::vector<std::string> ids;
        for (const Stream &stream : manager->getStreams())
            ids.push_back(stream.getStreamId() + ":" + stream.getStatus_id());
        return ids;
    }

    ManagerRegistry registry;
    RegistryDoubles doubles;
    FakeServerState servers;
    FakeDiagnosticsLog diagnostics;
    FakeBackend backend;
    LogCapture logs {"streammanager"};
    RecordingReceipt receipt;
    RecordingStreamListener streams;
    std::unique_ptr<StreamManager> manager;
};

// The status id a publish is answered with is what a stop deletes and an
// update changes; a stop forgets it.
TEST_F(StreamManagerTest, APublishedStreamIsStoppedOnceByItsStatusId)
{
    publish();
    EXPECT_EQ(backend.requestsTo(paths::statusAdd).front().body,
              R"({"session_token":"token-secret-5","status_extend":)" + zorvi::jsonToText(Json::Value(streamJson(1, 2)))
                  + R"(,"tag":"stream"})");
    manager->updateStream(streamJson(1, 2, 2, 640), &receipt);
    EXPECT_EQ(doubles.startingWith("update status"),
              std::vector<std::string> {"update status st-1 " + streamJson(1, 2, 2, 640)});
    manager->stopStream(streamJson(1, 2), &receipt);
    ASSERT_TRUE(receipt.waitForEvent("success"));
    manager->stopStream(streamJson(1, 2), &receipt);
    settle();
    const auto deletes = backend.requestsTo(paths::statusDelete);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes.front().body, R"({"session_token":"token-secret-5","status_id":"st-1"})");
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success"});
    EXPECT_EQ(logs.count("stopStream:id:st-1"), 1);
    for (const std::string &line : logs.events())
        EXPECT_EQ(line.find(token), std::string::npos) << line;
}

struct PublishCase
{
    const char *name;
    std::string reply;
    std::string heard; // followed by the add URL
    int sessionChecks;
};

void PrintTo(const PublishCase &c, std::ostream *os)
{
    *os << c.name;
}

class PublishReplyTest : public StreamManagerTest, public testing::WithParamInterface<PublishCase>
{
};

// A publish without a usable status id, or refused, is an error with the
// reply, and there is nothing to stop.
TEST_P(PublishReplyTest, AnUnusableReplyIsAnError)
{
    const PublishCase &c = GetParam();
    backend.setRoute(paths::statusAdd, {200, c.reply});
    manager->sendStream(streamJson(1, 2), &receipt);
    ASSERT_TRUE(receipt.waitForEvents(1));
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"error " + c.heard + addUrl()});
    manager->stopStream(streamJson(1, 2), &receipt);
    settle();
    EXPECT_TRUE(backend.requestsTo(paths::statusDelete).empty());
    EXPECT_EQ(doubles.startingWith("check http").size(), size_t(c.sessionChecks));
}

INSTANTIATE_TEST_SUITE_P(Table, PublishReplyTest,
                         testing::Values(PublishCase {"WithoutId", R"({"errorcode":0})",
                                                      R"({"errorcode":0}id is empty)", 0},
                                         PublishCase {"NumericId", R"({"errorcode":0,"status_id":5})",
                                                      R"({"errorcode":0,"status_id":5}id is empty)", 0},
                                         PublishCase {"Refused", R"({"errorcode":7})", R"({"errorcode":7}code:200)", 1},
                                         PublishCase {"NotJson", "oops", "oopscode:200", 1}),
                         [](const testing::TestParamInfo<PublishCase> &info) { return info.param.name; });

// A publish refused for a gone session waits, silent, for the same stream's
// next successful publish, which the renewed session makes under its own
// session id; a second such refusal meanwhile is an error.
TEST_F(StreamManagerTest, APublishOfAGoneSessionWaitsForTheNextSuccess)
{
    backend.setRoute(paths::statusAdd, {200, R"({"errorcode":5})"});
    RecordingReceipt first;
    manager->sendStream(streamJson(1, 2), &first);
    ASSERT_TRUE(logs.waitForEvent("StreamManager: disconnect ,reconnect"));
    RecordingReceipt second;
    manager->sendStream(streamJson(1, 2), &second);
    ASSERT_TRUE(second.waitForEvents(1));
    EXPECT_EQ(second.events(), std::vector<std::string> {R"(error {"errorcode":5}code:200)" + addUrl()});
    EXPECT_TRUE(first.events().empty());

    backend.setRoute(paths::statusAdd, {200, R"({"errorcode":0,"status_id":"st-1"})"});
    doubles.setSession("s9", "token-9");
    RecordingReceipt third;
    manager->sendStream(inSession(streamJson(1, 2), "s9"), &third);
    ASSERT_TRUE(first.waitForEvents(1));
    publish();
    settle();
    EXPECT_EQ(first.events(), std::vector<std::string> {"success"});
    EXPECT_EQ(third.events(), std::vector<std::string> {"success"});
    EXPECT_EQ(doubles.startingWith("check http").size(), 2u);
}

// The SDK's own publish asked while the room is being joined again is
// answered by the publish of the same stream after the join, the first that
// brings no listener of its own (the session, and so the text, may have
// changed); a stop meanwhile, or leaving the room, answers it as failed.
TEST_F(StreamManagerTest, AnOwnPublishOutsideTheRoomIsAnsweredByTheStreamsNextPublish)
{
    doubles.joined = false;
    RecordingRoomWaitReceipt waiting;
    RecordingRoomWaitReceipt stopped;
    RecordingRoomWaitReceipt left;
    manager->sendStream(streamJson(5, 6), &left);
    manager->clearStreams();
    manager->sendStream(streamJson(1, 2), &waiting);
    manager->sendStream(streamJson(3, 4), &stopped);
    manager->stopStream(streamJson(3, 4));
    doubles.joined = true;
    const std::string renewed = streamJson(1, 2, 2, 640);
    publish(renewed);
    for (const std::string &json : {renewed, streamJson(3, 4), streamJson(5, 6)})
        manager->sendStream(json);
    ASSERT_TRUE(waiting.waitForEvents(1));
    settle();
    EXPECT_EQ(waiting.events(), std::vector<std::string> {"success"});
    EXPECT_EQ(stopped.events(), std::vector<std::string> {"error"});
    EXPECT_EQ(left.events(), std::vector<std::string> {"error"});
    EXPECT_EQ(backend.requestsTo(paths::statusAdd).size(), 4u);
}

// A host's listener outside the room hears nothing, then or later: the host
// may free it once the call returned.
TEST_F(StreamManagerTest, AHostsPublishOutsideTheRoomKeepsNoListener)
{
    doubles.joined = false;
    manager->sendStream(streamJson(1, 2), &receipt);
    doubles.joined = true;
    manager->sendStream(streamJson(1, 2));
    manager->stopStream(streamJson(1, 2));
    settle();
    EXPECT_TRUE(receipt.events().empty());
    EXPECT_EQ(backend.requestsTo(paths::statusAdd).size(), 1u);
}

class PublishedTwiceOutsideTheRoomTest : public StreamManagerTest, public testing::WithParamInterface<bool>
{
};

// The stream's next publish answers one listener, the one that asked last:
// one it takes the place of is answered as failed at once. The same listener
// asking again (a retried transfer) is answered once.
TEST_P(PublishedTwiceOutsideTheRoomTest, EveryListenerIsAnsweredOnce)
{
    const bool sameListener = GetParam();
    const std::vector<std::string> error {"error"};
    doubles.joined = false;
    RecordingRoomWaitReceipt first;
    RecordingRoomWaitReceipt second;
    RecordingRoomWaitReceipt &last = sameListener ? first : second;
    manager->sendStream(streamJson(1, 2), &first);
    manager->sendStream(streamJson(1, 2), &last);
    EXPECT_EQ(first.events(), sameListener ? std::vector<std::string>() : error);
    doubles.joined = true;
    manager->sendStream(streamJson(1, 2));
    ASSERT_TRUE(last.waitForEvents(1));
    settle();
    EXPECT_EQ(last.events(), std::vector<std::string> {"success"});
    if (!sameListener) {
        EXPECT_EQ(first.events(), error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PublishedTwiceOutsideTheRoomTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "SameListener" : "AnotherListener";
                         });

// Without a reply a publish goes to the next host and is tried again after a
// pause; the fifth failure in a row reports, and the count starts again.
TEST_F(StreamManagerTest, FiveUnansweredPublishesReportOnce)
{
    backend.setRoute(paths::statusAdd, dropped);
    manager->sendStream(streamJson(1, 2), &receipt);
    ASSERT_TRUE(receipt.waitForEvents(1));
    settle();
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"error code:200" + addUrl()});
    EXPECT_EQ(backend.requestsTo(paths::statusAdd).size(), 5u);
    EXPECT_EQ(diagnostics.entriesOf(1011).size(), 5u);
    EXPECT_EQ(servers.rotations(), 5);
    EXPECT_EQ(manager->publishTriesLeft(), 5);
}

enum class Relayed { StopStream, AddRtmp, StopRtmp };

struct ConfirmCase
{
    const char *name;
    Relayed call;
    FakeBackend::Route route;
    std::string heard;
    unsigned entryType; // 0: none
};

void PrintTo(const ConfirmCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConfirmTest : public StreamManagerTest, public testing::WithParamInterface<ConfirmCase>
{
};

// A stop or a relay succeeds only when the server accepted it.
TEST_P(ConfirmTest, SuccessOnlyWhenAccepted)
{
    const ConfirmCase &c = GetParam();
    const char *path = c.call == Relayed::AddRtmp ? paths::statusAdd : paths::statusDelete;
    if (c.call == Relayed::StopStream)
        publish();
    if (c.call == Relayed::StopRtmp) {
        backend.setRoute(paths::statusAdd, {200, R"({"errorcode":0,"status_id":"r-1"})"});
        RecordingReceipt added;
        manager->sendRtmp(relay, &added);
        ASSERT_TRUE(added.waitForEvent("success"));
    }
    backend.setRoute(path, c.route);
    if (c.call == Relayed::StopStream)
        manager->stopStream(streamJson(1, 2), &receipt);
    else if (c.call == Relayed::AddRtmp)
        manager->sendRtmp(relay, &receipt);
    else
        manager->stopRtmp(relay, &receipt);
    ASSERT_TRUE(receipt.waitForEvents(1));
    settle();
    EXPECT_EQ(receipt.events(), std::vector<std::string> {c.heard});
    EXPECT_EQ(diagnostics.entriesOf(c.entryType).size(), size_t(c.entryType ? 1 : 0));
    const bool refused = c.heard.rfind("error {", 0) == 0;
    EXPECT_EQ(doubles.startingWith("check http").size(), size_t(refused ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfirmTest,
    testing::Values(
        ConfirmCase {"StopAccepted", Relayed::StopStream, {}, "success", 0},
        ConfirmCase {"StopRefused", Relayed::StopStream, {200, R"({"errorcode":7})"}, R"(error {"errorcode":7})", 1012},
        ConfirmCase {"StopDropped", Relayed::StopStream, dropped, "error", 1012},
        ConfirmCase {"RelayAccepted", Relayed::AddRtmp, {200, R"({"errorcode":0,"status_id":"r-1"})"}, "success", 0},
        ConfirmCase {"RelayRefused", Relayed::AddRtmp, {200, R"({"errorcode":7})"}, R"(error {"errorcode":7})", 1011},
        ConfirmCase {"RelayDropped", Relayed::AddRtmp, dropped, "error", 1011},
        ConfirmCase {
            "RelayStopRefused", Relayed::StopRtmp, {200, R"({"errorcode":7})"}, R"(error {"errorcode":7})", 1012}),
    [](const testing::TestParamInfo<ConfirmCase> &info) { return info.param.name; });

// A relay is known by its "aid" and "vid", whatever else its text says.
TEST_F(StreamManagerTest, ARelayIsKnownByItsIds)
{
    backend.setRoute(paths::statusAdd, {200, R"({"errorcode":0,"status_id":"r-1"})"});
    manager->sendRtmp(relay, &receipt);
    ASSERT_TRUE(receipt.waitForEvent("success"));
    EXPECT_EQ(backend.requestsTo(paths::statusAdd).front().body,
              R"({"session_token":"token-secret-5","status_extend":"{\"aid\":12,\"url\":\"rtmp://a\",\"vid\":34}",)"
              R"("tag":"rtmp"})");
    EXPECT_EQ(logs.count(R"(StreamManager:public stream{"session_token":"***","status_extend":)"
                         R"("{\"aid\":12,\"url\":\"rtmp://a\",\"vid\":34}","tag":"rtmp"})"),
              1);
    const std::string changed = R"({"aid":12,"url":"rtmp://b","vid":34})";
    manager->updateRtmp(changed, &receipt);
    manager->updateRtmp("not json", &receipt);
    EXPECT_EQ(doubles.startingWith("update status"),
              (std::vector<std::string> {"update status r-1 " + changed, "update status  not json"}));
    manager->stopRtmp(R"({"vid":34,"aid":12})", &receipt);
    manager->stopRtmp(relay, &receipt);
    manager->stopRtmp("not json", &receipt);
    settle();
    const auto deletes = backend.requestsTo(paths::statusDelete);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes.front().body, R"({"session_token":"token-secret-5","status_id":"r-1"})");
    EXPECT_EQ(logs.count("stopStream rtmp:id:r-1"), 1);
}

class OutsideTheRoomTest : public StreamManagerTest, public testing::WithParamInterface<int>
{
};

// Outside a room the six room calls send nothing and call nobody.
TEST_P(OutsideTheRoomTest, NothingIsSentOrHeard)
{
    publish();
    backend.setRoute(paths::statusAdd, {200, R"({"errorcode":0,"status_id":"r-1"})"});
    manager->sendRtmp(relay, nullptr);
    doubles.joined = false;
    const std::vector<std::function<void()>> calls {[this] { manager->sendStream(streamJson(1, 2), &receipt); },
                                                    [this] { manager->stopStream(streamJson(1, 2), &receipt); },
                                                    [this] { manager->updateStream(streamJson(1, 2), &receipt); },
                                                    [this] { manager->sendRtmp(relay, &receipt); },
                                                    [this] { manager->stopRtmp(relay, &receipt); },
                                                    [this] {
                                                        manager->updateRtmp(relay, &receipt);
                                                    }};
    calls[size_t(GetParam())]();
    settle();
    EXPECT_TRUE(receipt.events().empty());
    EXPECT_EQ(backend.requestsTo(paths::statusAdd).size(), 2u);
    EXPECT_TRUE(backend.requestsTo(paths::statusDelete).empty());
    EXPECT_TRUE(doubles.startingWith("update status").empty());
    EXPECT_EQ(logs.count("ChatManager:Please login to the room first"), 1);
}

INSTANTIATE_TEST_SUITE_P(SixCalls, OutsideTheRoomTest, testing::Range(0, 6));

// A burst of callers makes one request; the next goes out once the interval
// since the last request has passed.
TEST_F(StreamManagerTest, MediaIdsAreAskedForAtMostOncePerInterval)
{
    sdkConfig().mediaIdIntervalMs = 300;
    manager->getMediaIs(R"({"room_id":"r"})", 20);
    manager->getMediaIs(R"({"room_id":"r"})", 20);
    ASSERT_TRUE(streams.waitForEvent("ids 7 8 9"));
    EXPECT_EQ(backend.requestsTo(paths::mediaIds).size(), 1u);
    EXPECT_EQ(backend.requestsTo(paths::mediaIds).front().body,
              R"({"index_extend":"{\"room_id\":\"r\"}","num":20,"session_token":"token-secret-5","tag":"media"})");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    manager->getMediaIs(R"({"room_id":"r"})", 20);
    ASSERT_TRUE(streams.waitForEvent("ids 7 8 9", 2));
    EXPECT_EQ(backend.requestsTo(paths::mediaIds).size(), 2u);
}

struct MediaIdCase
{
    const char *name;
    FakeBackend::Route route;
    std::vector<std::string> heard;
    const char *line; // the reply's log line after the reply line
};

void PrintTo(const MediaIdCase &c, std::ostream *os)
{
    *os << c.name;
}

class MediaIdReplyTest : public StreamManagerTest, public testing::WithParamInterface<MediaIdCase>
{
};

TEST_P(MediaIdReplyTest, OnlyAnArrayOfIdsIsDelivered)
{
    const MediaIdCase &c = GetParam();
    backend.setRoute(paths::mediaIds, c.route);
    manager->getMediaIs("{}", 20);
    settle();
    EXPECT_EQ(streams.events(), c.heard);
    EXPECT_EQ(logs.startingWith("StreamManager:getMediaIs").back(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaIdReplyTest,
    testing::Values(MediaIdCase {"Ids", {200, "[7,8,9]"}, {"ids 7 8 9"}, "StreamManager:getMediaIs rtmp[7,8,9]"},
                    MediaIdCase {"Empty", {200, "[]"}, {}, "StreamManager:getMediaIs rtmp[]"},
                    MediaIdCase {
                        "Object", {200, R"({"errorcode":0})"}, {}, R"(StreamManager:getMediaIs rtmp{"errorcode":0})"},
                    MediaIdCase {"Negative", {200, "[7,-1]"}, {}, "StreamManager:getMediaIs rtmp[7,-1]"},
                    MediaIdCase {"NotJson", {200, "[7,"}, {}, "StreamManager:getMediaIs json failed"},
                    MediaIdCase {"Dropped", dropped, {}, "StreamManager:getMediaIs rtmp stream failed"}),
    [](const testing::TestParamInfo<MediaIdCase> &info) { return info.param.name; });

// Streams of an owner not yet known wait, with one fetch of the owner, and
// are listed and told of in arrival order once the owner's record comes.
TEST_F(StreamManagerTest, StreamsWaitForTheirOwner)
{
    manager->onSecretStreamCreate(announced(3, 1, "st-a"));
    manager->onSecretStreamCreate(announced(3, 2, "st-b"));
    EXPECT_EQ(doubles.startingWith("get user"), std::vector<std::string> {"get user s3"});
    EXPECT_TRUE(listed().empty());
    manager->onGetUser(member(9, "Ivy"));
    manager->onGetUser(member(3, "Cleo"));
    ASSERT_TRUE(streams.waitForEvents(2));
    EXPECT_EQ(streams.events(), (std::vector<std::string> {"created 3_1 st-a Cleo", "created 3_2 st-b Cleo"}));
    EXPECT_EQ(listed(), (std::vector<std::string> {"3_1:st-a", "3_2:st-b"}));
    manager->onGetUser(member(3, "Cleo"));
    settle();
    EXPECT_EQ(streams.events().size(), 2u);
}

// An owner that arrives while its stream is being looked at still gets it.
TEST_F(StreamManagerTest, AnOwnerArrivingDuringTheCheckGetsItsStream)
{
    doubles.arriveDuringNextCheck(member(3, "Cleo"));
    manager->onSecretStreamCreate(announced(3, 1, "st-a"));
    ASSERT_TRUE(streams.waitForEvents(1));
    doubles.finishArrivals();
    EXPECT_EQ(streams.events(), std::vector<std::string> {"created 3_1 st-a Cleo"});
}

// A known owner's stream carries the member's record; a stream id comes
// once into the list, at the end.
TEST_F(StreamManagerTest, AStreamIdIsListedOnceTheLatestLast)
{
    doubles.addMember(member(1, "Ann"));
    doubles.addMember(member(2, "Bo"));
    manager->onSecretStreamCreate(announced(1, 1, "st-a"));
    manager->onSecretStreamCreate(announced(2, 2, "st-b"));
    manager->onSecretStreamCreate(announced(1, 1, "st-c"));
    ASSERT_TRUE(streams.waitForEvents(3));
    EXPECT_EQ(streams.events(),
              (std::vector<std::string> {"created 1_1 st-a Ann", "created 2_2 st-b Bo", "created 1_1 st-c Ann"}));
    EXPECT_EQ(listed(), (std::vector<std::string> {"2_2:st-b", "1_1:st-c"}));
    EXPECT_TRUE(doubles.startingWith("get user").empty());
}

TEST_F(StreamManagerTest, ADeleteIsToldEvenForAnUnlistedEntry)
{
    doubles.addMember(member(1, "Ann"));
    manager->onSecretStreamCreate(announced(1, 1, "st-a"));
    manager->onSecretStreamDestory(StreamBean("", "", "st-x"));
    manager->onSecretStreamDestory(StreamBean("", "", "st-a"));
    settle();
    EXPECT_EQ(streams.events(),
              (std::vector<std::string> {"created 1_1 st-a Ann", "destroyed  ", "destroyed 1_1 st-a"}));
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(logs.events(), (std::vector<std::string> {"stream destory:st-x", "stream destory:st-ast-a"}));
}

TEST_F(StreamManagerTest, AChangeOfAnUnlistedStreamListsIt)
{
    manager->onSecretStreamChanged(announced(5, 5, "st-5").toStream());
    EXPECT_EQ(streams.events(), std::vector<std::string> {"changed 5_5 st-5 320"});
    EXPECT_EQ(listed(), std::vector<std::string> {"5_5:st-5"});
}

struct ResetCase
{
    const char *name;
    bool leavesTheRoom;
    // What a publish waiting for the session hears.
    std::string waitingHears;
};

void PrintTo(const ResetCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResetTest : public StreamManagerTest, public testing::WithParamInterface<ResetCase>
{
};

// A renewed session or a left room forgets the room's streams, the own
// ones' ids and the waiting streams. A publish waiting for the session is
// answered by the stream's publish under the renewed session; once the room
// is left, nothing will publish it, and it is answered as failed.
TEST_P(ResetTest, ForgetsTheRoomAndAnswersEveryPublish)
{
    const ResetCase &c = GetParam();
    publish();
    doubles.addMember(member(1, "Ann"));
    manager->onSecretStreamCreate(announced(1, 1, "st-a"));
    manager->onSecretStreamCreate(announced(3, 1, "st-b"));
    backend.setRoute(paths::statusAdd, {200, R"({"errorcode":5})"});
    RecordingReceipt waiting;
    manager->sendStream(streamJson(4, 4), &waiting);
    ASSERT_TRUE(logs.waitForEvent("StreamManager: disconnect ,reconnect"));
    if (c.leavesTheRoom)
        manager->clearStreams();
    else
        manager->onSecretReconnect();
    EXPECT_TRUE(listed().empty());
    manager->onGetUser(member(3, "Cleo"));
    manager->stopStream(streamJson(1, 2), &receipt);
    backend.setRoute(paths::statusAdd, {200, R"({"errorcode":0,"status_id":"st-4"})"});
    doubles.setSession("s9", "token-9");
    manager->sendStream(inSession(streamJson(4, 4), "s9"));
    settle();
    EXPECT_EQ(waiting.events(), std::vector<std::string> {c.waitingHears});
    EXPECT_TRUE(backend.requestsTo(paths::statusDelete).empty());
    EXPECT_TRUE(streams.startingWith("created 3_1").empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ResetTest,
                         testing::Values(ResetCase {"RenewedSession", false, "success"},
                                         ResetCase {"LeftRoom", true, "error"}),
                         [](const testing::TestParamInfo<ResetCase> &info) { return info.param.name; });

// The join's streams are told of as one list, known owners first by role;
// then each stream of a known owner is created, and an unknown owner's
// follows once the user manager has fetched it. The owners the join lists
// are known, and not fetched, however slowly the host takes their arrival.
TEST_F(StreamManagerTest, AJoinListsItsStreamsThenCreatesThemAsOwnersAreKnown)
{
    UserManager users(registry, servers, diagnostics);
    registry.userCalls = &users;
    registry.userEvents = &users;
    start();
    RecordingUserListener userEvents;
    userEvents.onNotice = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    users.addListener(&userEvents);
    backend.setRoute(paths::userSelect, {200, memberJson(3, 1), 1000});
    const std::string reply = R"({"errorcode":0,"user_list":[)" + memberJson(2) + "," + memberJson(4, 3)
        + R"(],"status_map":{"stream":[)" + statusEntry("stream", "st-2", "s2", streamJson(2, 2)) + ","
        + statusEntry("stream", "st-3", "s3", streamJson(3, 3, 1)) + ","
        + statusEntry("stream", "st-4", "s4", streamJson(4, 4, 3)) + "]}}";
    backend.setRoute(paths::userAdd, {200, reply});
    users.login("room-1", R"({"user_id":"u0"})", &receipt);
    ASSERT_TRUE(userEvents.waitForEvent("login end"));
    ASSERT_TRUE(streams.waitForEvents(3));
    EXPECT_EQ(streams.events(),
              (std::vector<std::string> {"list 3_3 4_4 2_2", "created 4_4 st-4 nick-u4", "created 2_2 st-2 nick-u2"}));
    EXPECT_EQ(listed(), (std::vector<std::string> {"4_4:st-4", "2_2:st-2"}));
    ASSERT_TRUE(streams.waitForEvent("created 3_3 st-3 nick-u3"));
    EXPECT_EQ(listed(), (std::vector<std::string> {"4_4:st-4", "2_2:st-2", "3_3:st-3"}));
    EXPECT_EQ(backend.requestsTo(paths::userSelect).size(), 1u);
    manager->stopWork();
    users.stopWork();
}

} // namespace
