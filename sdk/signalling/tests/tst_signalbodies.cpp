#include "goldenfile.h"
#include "streamentries.h"

#include "v3/entity/api/useraddresbean.h"
#include "v3/entity/signalbodies.h"
#include "v3/entity/statusbeans.h"
#include "v3/entity/streambean.h"

#include <gtest/gtest.h>

#include <ostream>

#include <iterator>

using namespace zorvi;

namespace {

struct PortCase
{
    const char *name;
    std::string body;
    int port;
};

void PrintTo(const PortCase &c, std::ostream *os)
{
    *os << c.name;
}

class SessionPort : public testing::TestWithParam<PortCase>
{
};

TEST_P(SessionPort, TakesOnlyIntegralNumbersInRange)
{
    EXPECT_EQ(readSignalSession(GetParam().body).server_port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Table, SessionPort,
                         testing::Values(PortCase {"Integer", R"({"server_port":8000})", 8000},
                                         PortCase {"IntegralReal", R"({"server_port":8000.0})", 8000},
                                         PortCase {"Text", R"({"server_port":"8000"})", 0},
                                         PortCase {"Fraction", R"({"server_port":8000.5})", 0},
                                         PortCase {"BeyondInt", R"({"server_port":2147483648})", 0},
                                         PortCase {"Bool", R"({"server_port":true})", 0},
                                         PortCase {"Null", R"({"server_port":null})", 0},
                                         PortCase {"NotJson", R"({"server_port":)", 0},
                                         PortCase {"DeepNesting", std::string(100000, '['), 0}),
                         [](const testing::TestParamInfo<PortCase> &info) { return info.param.name; });

TEST(SignalBodies, SessionReadsItsTexts)
{
    const SignalSession session = readSignalSession(
        R"({"session_token":"t","session_id":"s","server_ip":"1.2.3.4","client_id":7,"server_port":9})");
    EXPECT_EQ(session.session_token, "t");
    EXPECT_EQ(session.session_id, "s");
    EXPECT_EQ(session.server_ip, "1.2.3.4");
    EXPECT_EQ(session.client_id, ""); // a number is not a text
    EXPECT_EQ(session.server_port, 9);
}

TEST(SignalBodies, ChatWithoutAddTime)
{
    const ChatPrivate chat = readChat(R"({"send_session_id":"a","receive_session_id":"b","message":"hi"})");
    EXPECT_EQ(chat.add_time, 0);
    EXPECT_EQ(chat.send_session_id, "a");
    EXPECT_EQ(chat.receive_session_id, "b");
    EXPECT_EQ(chat.message, "hi");
    EXPECT_EQ(readChat(R"({"add_time":1700000000000})").add_time, 1700000000000);
}

TEST(SignalBodies, RpcBecomesARecordInFieldOrder)
{
    const Rpc rpc = rpcFromPrivate(readRpc(R"({"send_session_id":"a","receive_session_id":"b","message":"m",)"
                                           R"("type":8589934592,"delay":3,"send_type":1,"add_time":5})"));
    EXPECT_EQ(rpc.getSend_session_id(), "a");
    EXPECT_EQ(rpc.getReceive_session_id(), "b");
    EXPECT_EQ(rpc.getMessage(), "m");
    EXPECT_EQ(rpc.getType(), 8589934592LL);
    EXPECT_EQ(rpc.getDelay(), 3);
    EXPECT_EQ(rpc.getSend_type(), 1);
    EXPECT_EQ(rpc.getAdd_time(), 5);
    EXPECT_EQ(readRpc(R"({"delay":8589934592})").delay, 0);
}

TEST(SignalBodies, SmallFrameBodies)
{
    const PackageIndex index = readPackageIndex(R"({"last_index":"1","current_index":"2"})");
    EXPECT_EQ(index.last_index, "1");
    EXPECT_EQ(index.current_index, "2");
    EXPECT_EQ(readSessionId(R"({"session_id":"s"})"), "s");
    EXPECT_EQ(readMemberCount(R"({"value":12})"), 12);
    EXPECT_EQ(readMemberCount(R"({"value":"12"})"), std::nullopt);
    EXPECT_EQ(readMemberCount(R"({"value":0})"), 0);
    const UserOutRecord out = readUserOutRecord(R"({"session_id":"s","user_extend":"{}"})");
    EXPECT_EQ(out.session_id, "s");
    EXPECT_EQ(out.user_extend, "{}");
    const UserRecord in
        = readUserRecord(R"({"room_sdk_id":"r","session_id":"s","session_extend":"e","user_extend":1})");
    EXPECT_EQ(in.room_sdk_id, "r");
    EXPECT_EQ(in.session_extend, "e");
    EXPECT_EQ(in.user_extend, "");
}

TEST(SignalBodies, ServerListReply)
{
    const ServerListReply reply
        = readServerListReply(R"({"client_ip":42,"http_port":8080,"socket_port":"9","udp_socket_port":7000,)"
                              R"("server":["1.1.1.1",{"x":1},"2.2.2.2",null]})");
    EXPECT_EQ(reply.client_ip, "42");
    EXPECT_EQ(reply.http_port, 8080);
    EXPECT_EQ(reply.socket_port, 0);
    EXPECT_EQ(reply.udp_socket_port, 7000);
    EXPECT_EQ(reply.server, (std::list<std::string> {"1.1.1.1", "2.2.2.2"}));
    EXPECT_TRUE(readServerListReply(R"({"client_ip":[1],"server":"1.1.1.1"})").server.empty());
    EXPECT_EQ(readServerListReply(R"({"client_ip":[1]})").client_ip, "");
}

TEST(SignalBodies, UserListNullLeavesTheListAndEmptyEmptiesIt)
{
    std::list<UserRecord> users(1);
    users.front().session_id = "kept";
    readUserList(R"({"user_list":null})", users);
    ASSERT_EQ(users.size(), 1u);
    readUserList("not json", users);
    readUserList(R"({"other":1})", users);
    ASSERT_EQ(users.size(), 1u);
    readUserList(R"({"user_list":[]})", users);
    EXPECT_TRUE(users.empty());
    readUserList(R"({"user_list":[{"session_id":"a"},5,{"session_id":"b"}]})", users);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users.front().session_id, "a");
    EXPECT_EQ(std::next(users.begin())->session_id, "");
    EXPECT_EQ(users.back().session_id, "b");
}

TEST(SignalBodies, LoginBodyWithAndWithoutClientId)
{
    LoginInfo login;
    login.os = "win7";
    login.device = "win";
    login.organization_cipher = "key";
    login.use_id = "u1";
    login.sdk = 2;
    login.version_code = 7;
    EXPECT_EQ(loginBody(login), goldenText("login_body.json"));
    login.client_id = "123";
    EXPECT_EQ(loginBody(login), goldenText("login_body_client_id.json"));
}

struct BeanCase
{
    const char *name;
    std::string body;
    StatusAddBean add;
    StatusDeleteBean del;
    StatusUpdateBean update;
};

void PrintTo(const BeanCase &c, std::ostream *os)
{
    *os << c.name;
}

class StatusBeans : public testing::TestWithParam<BeanCase>
{
};

TEST_P(StatusBeans, TakeOnlyTextMembers)
{
    const BeanCase &c = GetParam();
    const StatusAddBean add = StatusAddBean::read(c.body);
    EXPECT_EQ(add.session_id, c.add.session_id);
    EXPECT_EQ(add.status_id, c.add.status_id);
    EXPECT_EQ(add.tag, c.add.tag);
    EXPECT_EQ(add.status_extend, c.add.status_extend);
    const StatusDeleteBean del = StatusDeleteBean::read(c.body);
    EXPECT_EQ(del.status_id, c.del.status_id);
    EXPECT_EQ(del.tag, c.del.tag);
    const StatusUpdateBean update = StatusUpdateBean::read(c.body);
    EXPECT_EQ(update.status_id, c.update.status_id);
    EXPECT_EQ(update.status_extend, c.update.status_extend);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusBeans,
    testing::Values(
        BeanCase {"AllTexts",
                  R"({"session_id":"s","status_id":"i","tag":"t","status_extend":"{}"})",
                  {"s", "i", "t", "{}"},
                  {"i", "t"},
                  {"i", "{}"}},
        BeanCase {"WrongKinds", R"({"session_id":1,"status_id":["i"],"tag":null,"status_extend":{}})", {}, {}, {}},
        BeanCase {"SomeWrong",
                  R"({"session_id":"s","status_id":2,"tag":"t","status_extend":true})",
                  {"s", "", "t", ""},
                  {"", "t"},
                  {}},
        BeanCase {"NotAnObject", R"("status_id")", {}, {}, {}},
        BeanCase {"NotJson", R"({"status_id":"i")", {}, {}, {}}),
    [](const testing::TestParamInfo<BeanCase> &info) { return info.param.name; });

TEST(StreamBeanTest, BuildsFromTheEntryTexts)
{
    const std::string extend = R"({"room_sdk_id":"r","session_id":"inner","session_extend":"e",)"
                               R"("user_extend":"{\"user_id\":\"u5\",\"role\":1}","stream_info":"{\"aid\":1}"})";
    const StreamBean given(extend, "outer", "st1");
    EXPECT_EQ(given.session_id, "outer");
    EXPECT_EQ(given.status_id, "st1");
    EXPECT_EQ(given.room_sdk_id, "r");
    EXPECT_EQ(given.session_extend, "e");
    EXPECT_EQ(given.stream_info, R"({"aid":1})");
    EXPECT_EQ(given.user_id, "u5");
    EXPECT_EQ(given.owner.role(), 1);

    EXPECT_EQ(StreamBean(extend, "", "st1").session_id, "inner");
    const StreamBean onlyId("", "outer", "st2");
    EXPECT_EQ(onlyId.status_id, "st2");
    EXPECT_EQ(onlyId.session_id, "");
    const StreamBean broken("{", "outer", "st3");
    EXPECT_EQ(broken.session_id, "outer");
    EXPECT_EQ(broken.room_sdk_id, "");
}

TEST(StreamBeanTest, ToStreamCarriesTheOwnerTheInfoAndTheStatusId)
{
    const Stream stream = StreamBean(sdktest::streamJson(12, 34, 3, 640), "outer", "st1").toStream();
    EXPECT_EQ(stream.getStreamId(), "12_34");
    EXPECT_EQ(stream.getStatus_id(), "st1");
    EXPECT_EQ(stream.getVideoWidth(), 640);
    EXPECT_EQ(stream.getSession_id(), "outer");
    EXPECT_EQ(stream.getRoom_sdk_id(), "room-1");
    EXPECT_EQ(stream.getSession_extend(), "se");
    EXPECT_EQ(stream.userId(), "u12");
    EXPECT_EQ(stream.role(), 3);

    const Stream onlyId = StreamBean("", "outer", "st2").toStream();
    EXPECT_EQ(onlyId.getStatus_id(), "st2");
    EXPECT_EQ(onlyId.getStreamId(), "");
    EXPECT_EQ(onlyId.getSession_id(), "");
}

struct RoleCase
{
    int a;
    int b;
    bool before;
};

void PrintTo(const RoleCase &c, std::ostream *os)
{
    *os << c.a << " before " << c.b;
}

class RoleOrder : public testing::TestWithParam<RoleCase>
{
};

TEST_P(RoleOrder, RoleOneThenThreeThenTheRest)
{
    const RoleCase &c = GetParam();
    const StreamBean a(sdktest::streamJson(1, 1, c.a), "", "");
    const StreamBean b(sdktest::streamJson(2, 2, c.b), "", "");
    EXPECT_EQ(StreamBean::roleBefore(a, b), c.before);
}

// Two entries of one group answer true both ways.
INSTANTIATE_TEST_SUITE_P(Table, RoleOrder,
                         testing::Values(RoleCase {1, 1, true}, RoleCase {1, 3, true}, RoleCase {3, 1, false},
                                         RoleCase {2, 1, false}, RoleCase {3, 3, true}, RoleCase {3, 2, true},
                                         RoleCase {2, 3, false}, RoleCase {2, 4, true}, RoleCase {0, 2, true}));

// Groups in role order; within a group the reply's order stays.
TEST(UserAddRes, StreamsComeInRoleOrder)
{
    std::string entries;
    const int roles[] = {2, 3, 1, 4, 1, 3};
    for (int i = 0; i < 6; ++i)
        entries += (i ? "," : "")
            + sdktest::statusEntry("stream", "s" + std::to_string(i), "", sdktest::streamJson(i, i, roles[i]));
    const UserAddResBean bean(R"({"status_map":{"stream":[)" + entries + "]}}");
    std::vector<std::string> order;
    for (const StreamBean &stream : bean.streams())
        order.push_back(stream.status_id);
    EXPECT_EQ(order, (std::vector<std::string> {"s2", "s4", "s1", "s5", "s0", "s3"}));
}

struct MediaIdCase
{
    const char *name;
    std::string body;
    bool json;
    std::list<unsigned> ids;
};

void PrintTo(const MediaIdCase &c, std::ostream *os)
{
    *os << c.name;
}

class MediaIds : public testing::TestWithParam<MediaIdCase>
{
};

TEST_P(MediaIds, AnArrayOfUnsigned32BitNumbersOrNothing)
{
    const MediaIdReply reply = readMediaIds(GetParam().body);
    EXPECT_EQ(reply.json, GetParam().json);
    EXPECT_EQ(reply.ids, GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaIds,
    testing::Values(MediaIdCase {"InOrder", "[7,8,9]", true, {7, 8, 9}},
                    MediaIdCase {"Largest", "[0,4294967295]", true, {0, 4294967295u}},
                    MediaIdCase {"IntegralReal", "[7.0]", true, {7}}, MediaIdCase {"Empty", "[]", true, {}},
                    MediaIdCase {"Object", R"({"ids":[7]})", true, {}}, MediaIdCase {"Text", R"([7,"8"])", true, {}},
                    MediaIdCase {"Negative", "[7,-1]", true, {}},
                    MediaIdCase {"Beyond32Bits", "[7,4294967296]", true, {}},
                    MediaIdCase {"Fraction", "[7.5]", true, {}}, MediaIdCase {"Nested", "[7,[8]]", true, {}},
                    MediaIdCase {"ObjectElement", R"([7,{"id":8}])", true, {}},
                    MediaIdCase {"Bool", "[true]", true, {}}, MediaIdCase {"NotJson", "[7,", false, {}}),
    [](const testing::TestParamInfo<MediaIdCase> &info) { return info.param.name; });

TEST(UserAddRes, StatusMapGivesStatusesOfEveryArrayAndStreamsOfTaggedEntries)
{
    const std::string reply = R"({
        "user_list": [{"session_id": "u1"}, {"session_id": "u2"}],
        "status_map": {
            "stream": [
                {"tag": "stream", "status_id": "s1", "session_id": "p1", "status_extend": "{\"room_sdk_id\":\"r\"}"},
                {"tag": "stream", "status_id": "s2", "session_id": "p2"},
                {"tag": "rtmp", "status_id": "s3", "status_extend": "{}"}
            ],
            "board": [{"tag": "board", "status_id": "b1", "status_extend": "x"}],
            "odd": 5
        },
        "snapshot_map": {"k2": {"message": "two", "type": 2}, "k1": {"message": "one"}}
    })";
    const UserAddResBean bean(reply);
    ASSERT_EQ(bean.users().size(), 2u);
    EXPECT_EQ(bean.users().back().session_id, "u2");

    ASSERT_EQ(bean.streams().size(), 1u);
    EXPECT_EQ(bean.streams().front().status_id, "s1");
    EXPECT_EQ(bean.streams().front().session_id, "p1");
    EXPECT_EQ(bean.streams().front().room_sdk_id, "r");

    // Members in key order ("board" before "stream"), elements in array order.
    std::vector<std::string> ids;
    for (const StatusAddBean &status : bean.statuses())
        ids.push_back(status.status_id);
    EXPECT_EQ(ids, (std::vector<std::string> {"b1", "s1", "s2", "s3"}));

    ASSERT_EQ(bean.snapshots().size(), 2u);
    EXPECT_EQ(bean.snapshots().at("k1").getMessage(), "one");
    EXPECT_EQ(bean.snapshots().at("k2").getType(), 2);
}

TEST(UserAddRes, PartsOutsideTheFormatAreSkipped)
{
    const UserAddResBean wrongKinds(R"({"user_list":{"a":1},"status_map":[[1]],"snapshot_map":[{"message":"m"}]})");
    EXPECT_TRUE(wrongKinds.users().empty());
    EXPECT_TRUE(wrongKinds.statuses().empty());
    EXPECT_TRUE(wrongKinds.snapshots().empty());
    const UserAddResBean broken("{\"user_list\":[");
    EXPECT_TRUE(broken.users().empty());
    EXPECT_TRUE(broken.streams().empty());
}

} // namespace
