#include "apiroutes.h"
#include "fakeframesession.h"
#include "signallinghub.h"

#include "signal/signalframe.h"
#include "util/sdkjson.h"
#include "v3/entity/signalbodies.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iomanip>
#include <sstream>

using namespace sdkserver;

namespace {

Json::Value parsed(const std::string &text)
{
    Json::Value value;
    EXPECT_TRUE(zorvi::parseJson(text, value)) << text;
    return value;
}

class ApiRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_routes.setPorts({8001, 8002, 8003, 8004});
        m_hub.onOpened(m_a);
        m_hub.onOpened(m_b);
        m_aAck = zorvi::readSignalSession(m_a->frames()[0].body);
        m_bAck = zorvi::readSignalSession(m_b->frames()[0].body);
    }

    ApiReply post(const std::string &path, const std::string &body) const { return m_routes.answer({path, body}); }
    // `members` with the session's token added.
    ApiReply post(const std::string &path, const zorvi::SignalSession &as, Json::Value members) const
    {
        members["session_token"] = as.session_token;
        return post(path, zorvi::jsonToText(members));
    }
    Json::Value join(const zorvi::SignalSession &as, const std::string &extend)
    {
        Json::Value members;
        members["room_sdk_id"] = "r";
        members["user_extend"] = extend;
        return parsed(post("/room/user/add.do", as, members).body);
    }

    SignallingHub m_hub {3};
    ApiRoutes m_routes {m_hub};
    std::shared_ptr<FakeFrameSession> m_a = std::make_shared<FakeFrameSession>("a");
    std::shared_ptr<FakeFrameSession> m_b = std::make_shared<FakeFrameSession>("b");
    zorvi::SignalSession m_aAck;
    zorvi::SignalSession m_bAck;
};

TEST_F(ApiRoutesTest, SelectOffersTheKcpPortOnlyWhenAskedForUdp)
{
    for (const bool udp : {false, true}) {
        const ApiReply reply = m_routes.answer({"/zorvi/signaling/server/select.do", "", udp});
        const zorvi::ServerListReply servers = zorvi::readServerListReply(reply.body);
        EXPECT_EQ(servers.http_port, 8001);
        EXPECT_EQ(servers.socket_port, 8002);
        EXPECT_EQ(servers.udp_socket_port, udp ? 8003 : 0);
        EXPECT_EQ(servers.server, std::list<std::string> {"127.0.0.1"});
    }
}

TEST_F(ApiRoutesTest, TheServerGroupNamesTheMediaRelayForPublishingAndPlaying)
{
    const Json::Value reply = parsed(post("/v1/server/group", R"({"namespace":"n"})").body);
    EXPECT_EQ(reply["Code"].asInt(), 0);
    EXPECT_EQ(reply["Data"]["server_map"]["rtppub"]["127.0.0.1"].asInt(), 8004);
    EXPECT_EQ(reply["Data"]["server_map"]["rtpsub"]["127.0.0.1"].asInt(), 8004);
}

TEST_F(ApiRoutesTest, ProbeAndLogPushAreAnsweredWhateverTheyCarry)
{
    EXPECT_EQ(post("/assist/ok.do", "").body, "ok");
    EXPECT_EQ(post("/v1/clientproducer/pushdata", std::string("\x1f\x8b\x08", 3)).status, 200);
}

TEST_F(ApiRoutesTest, SessionsMeetInARoom)
{
    Json::Value login;
    login["session_id"] = m_aAck.session_id;
    login["session_extend"] = "ext-a";
    login["use_id"] = "u1";
    ASSERT_EQ(parsed(post("/session/subscribe.do", zorvi::jsonToText(login)).body)["errorcode"].asInt(), 0);
    join(m_aAck, "alice");
    const Json::Value joined = join(m_bAck, "bob");
    std::list<zorvi::UserRecord> users;
    zorvi::readUserList(zorvi::jsonToText(joined), users);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users.front().session_extend, "ext-a");
    EXPECT_EQ(users.front().user_extend, "alice");
    ASSERT_EQ(m_a->framesOf(zorvi::MsgUserIn).size(), 1u);
    EXPECT_EQ(zorvi::readUserRecord(m_a->framesOf(zorvi::MsgUserIn)[0].body).user_extend, "bob");

    Json::Value chat;
    chat["message"] = "hello";
    EXPECT_EQ(parsed(post("/room/chat/broadcast.do", m_bAck, chat).body)["errorcode"].asInt(), 0);
    ASSERT_EQ(m_a->framesOf(zorvi::MsgChat).size(), 1u);
    EXPECT_EQ(zorvi::readChat(m_a->framesOf(zorvi::MsgChat)[0].body).send_session_id, m_bAck.session_id);

    Json::Value stream;
    stream["tag"] = "stream";
    stream["status_extend"] = R"({"vid":5})";
    const Json::Value added = parsed(post("/room/status/add.do", m_aAck, stream).body);
    EXPECT_FALSE(added["status_id"].asString().empty());
    EXPECT_EQ(m_b->framesOf(zorvi::MsgStatusAdd).size(), 1u);

    Json::Value ids;
    ids["num"] = 4;
    ids["tag"] = "media";
    const zorvi::MediaIdReply mediaIds = zorvi::readMediaIds(post("/only/index.do", m_aAck, ids).body);
    EXPECT_EQ(mediaIds.ids.size(), 4u);

    EXPECT_EQ(parsed(post("/room/user/delete.do", m_aAck, Json::Value(Json::objectValue)).body)["errorcode"].asInt(),
              0);
    EXPECT_EQ(m_b->framesOf(zorvi::MsgStatusDelete).size(), 1u);
    EXPECT_EQ(m_b->framesOf(zorvi::MsgUserEvent).size(), 1u);
}

std::string manyIds(int count)
{
    std::string list = "\"s1\"";
    for (int i = 1; i < count; ++i)
        list += ",\"s1\"";
    return list;
}

// What a counter would hand out after `seen` ("s" and a number): the number
// one up, in decimal and in hex, as wide as it was.
std::vector<std::string> successorsOf(const std::string &seen)
{
    const std::string digits = seen.substr(1);
    std::vector<std::string> guesses;
    for (const int base : {10, 16}) {
        char *end = nullptr;
        const unsigned long long number = std::strtoull(digits.c_str(), &end, base);
        if (digits.empty() || *end != '\0')
            continue;
        std::ostringstream next;
        next << "s" << std::setbase(base) << std::setfill('0') << std::setw(int(digits.size())) << number + 1;
        guesses.push_back(next.str());
    }
    return guesses;
}

// A session's first subscription needs only its id and sets the session's
// user, whose media ids come back to that user alone. A stranger knows the
// id it was greeted with: the session greeted next must stay out of its
// reach, and its own host subscribe first.
TEST_F(ApiRoutesTest, AStrangerCannotSubscribeFirstToTheSessionGreetedNext)
{
    const auto subscribe = [this](const std::string &sessionId, const std::string &user) {
        Json::Value login;
        login["session_id"] = sessionId;
        login["use_id"] = user;
        return parsed(post("/session/subscribe.do", zorvi::jsonToText(login)).body)["errorcode"].asInt();
    };
    for (const std::string &guess : successorsOf(m_aAck.session_id))
        EXPECT_EQ(subscribe(guess, "mallory"), errors::unknownSession) << guess << " after " << m_aAck.session_id;
    EXPECT_EQ(subscribe(m_bAck.session_id, "bob"), 0);
    const std::string user
        = m_hub.change([this](RoomState &state, Pushes &) { return state.session(m_bAck.session_id)->login.useId; });
    EXPECT_EQ(user, "bob");
}

// Who may change a session's login record: its first, tokenless
// subscription (the SDK's, right after the greeting), or anyone with its
// token; nobody else.
struct Subscription
{
    const char *name;
    const char *firstToken; // "" none, "own", "other" (b's), "wrong"
    const char *secondToken; // nullptr: no second request
    int firstCode;
    int secondCode;
    const char *extendAfter;
};

class ApiRoutesSubscribeTest : public ApiRoutesTest, public ::testing::WithParamInterface<Subscription>
{
protected:
    int subscribe(const char *token, const std::string &extend)
    {
        Json::Value members;
        members["session_id"] = m_aAck.session_id;
        members["session_extend"] = extend;
        const std::string which = token;
        if (which == "own")
            members["session_token"] = m_aAck.session_token;
        else if (which == "other")
            members["session_token"] = m_bAck.session_token;
        else if (which == "wrong")
            members["session_token"] = "f00d";
        return parsed(post("/session/subscribe.do", zorvi::jsonToText(members)).body)["errorcode"].asInt();
    }
};

TEST_P(ApiRoutesSubscribeTest, ChangesTheLoginRecordOnlyForItsHolder)
{
    const Subscription &c = GetParam();
    EXPECT_EQ(subscribe(c.firstToken, "first"), c.firstCode);
    if (c.secondToken) {
        EXPECT_EQ(subscribe(c.secondToken, "second"), c.secondCode);
    }
    std::list<zorvi::UserRecord> users;
    zorvi::readUserList(zorvi::jsonToText(join(m_aAck, "alice")), users);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users.front().session_extend, c.extendAfter);
}

INSTANTIATE_TEST_SUITE_P(Holders, ApiRoutesSubscribeTest,
                         ::testing::Values(Subscription {"sdksFirst", "", nullptr, 0, 0, "first"},
                                           Subscription {"withItsToken", "own", nullptr, 0, 0, "first"},
                                           Subscription {"anotherSessionsToken", "other", nullptr, 5, 0, ""},
                                           Subscription {"wrongToken", "wrong", nullptr, 5, 0, ""},
                                           Subscription {"againWithoutToken", "", "", 0, 5, "first"},
                                           Subscription {"againWithItsToken", "", "own", 0, 0, "second"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadRequest
{
    const char *name;
    const char *path;
    std::string body; // "$A" stands for a valid token
    int status;
    int errorcode;
};

class ApiRoutesBadRequestTest : public ApiRoutesTest, public ::testing::WithParamInterface<BadRequest>
{
};

TEST_P(ApiRoutesBadRequestTest, AnswersWithAClearError)
{
    join(m_aAck, "alice");
    join(m_bAck, "bob");
    const size_t before = m_b->frames().size();
    std::string body = GetParam().body;
    if (const size_t at = body.find("$A"); at != std::string::npos)
        body.replace(at, 2, m_aAck.session_token);
    const ApiReply reply = post(GetParam().path, body);
    EXPECT_EQ(reply.status, GetParam().status);
    const Json::Value error = parsed(reply.body);
    EXPECT_EQ(error["errorcode"].asInt(), GetParam().errorcode);
    EXPECT_FALSE(error["errormsg"].asString().empty());
    EXPECT_EQ(m_b->frames().size(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ApiRoutesBadRequestTest,
    ::testing::Values(
        BadRequest {"unknownPath", "/room/nothing.do", R"({"session_token":"$A"})", 404, -1},
        BadRequest {"notJson", "/room/chat/broadcast.do", "message=hi", 400, -1},
        BadRequest {"tooLarge", "/room/chat/broadcast.do", std::string(100 * 1024, ' '), 400, -1},
        BadRequest {"noToken", "/room/chat/broadcast.do", R"({"message":"hi"})", 400, -1},
        BadRequest {"tokenNotText", "/room/chat/broadcast.do", R"({"message":"hi","session_token":7})", 400, -1},
        BadRequest {"unknownToken", "/room/chat/broadcast.do", R"({"message":"hi","session_token":"x"})", 200, 5},
        BadRequest {"unicastWithoutTarget", "/room/chat/unicast.do", R"({"message":"hi","session_token":"$A"})", 400,
                    -1},
        BadRequest {"roomIdNumber", "/room/user/add.do", R"({"room_sdk_id":1,"session_token":"$A"})", 400, -1},
        BadRequest {"extendTooLong", "/room/user/add.do",
                    R"({"room_sdk_id":"r","user_extend":")" + std::string(40000, 'x') + R"(","session_token":"$A"})",
                    400, -1},
        BadRequest {"statusWithoutTag", "/room/status/add.do", R"({"status_extend":"{}","session_token":"$A"})", 400,
                    -1},
        BadRequest {"mediaCountText", "/only/index.do", R"({"num":"4","session_token":"$A"})", 400, -1},
        BadRequest {"mediaCountHuge", "/only/index.do", R"({"num":1000000,"session_token":"$A"})", 200, -1},
        BadRequest {"excludedTooMany", "/room/pkg/broadcast.do",
                    R"({"body":"x","other_than_session_ids":[)" + manyIds(65) + R"(],"session_token":"$A"})", 400, -1},
        BadRequest {"subscribeUnknown", "/session/subscribe.do", R"({"session_id":"s99"})", 200, 5}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
