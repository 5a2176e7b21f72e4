#include "roomstate.h"

#include "util/sdkjson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

using namespace sdkserver;

namespace {

// "s2 a" for each push: whom it goes to and its frame kind.
std::vector<std::string> summary(const Pushes &pushes)
{
    std::vector<std::string> lines;
    for (const Push &push : pushes)
        lines.push_back(push.sessionId + " " + char(push.type));
    return lines;
}

Json::Value parsed(const std::string &text)
{
    Json::Value value;
    EXPECT_TRUE(zorvi::parseJson(text, value)) << text;
    return value;
}

class RoomStateTest : public ::testing::Test
{
protected:
    // Sessions s1, s2, s3; s1 and s2 in room "r", s3 in none.
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            m_state.openSession();
        m_state.setLogin("s1", {"c1", "u1", "ext1"});
        ASSERT_TRUE(m_state.join("s1", "r", "alice", m_out).ok());
        ASSERT_TRUE(m_state.join("s2", "r", "bob", m_out).ok());
        m_out.clear();
    }

    RoomState m_state {42, [] {
                           return int64_t(1700000000123);
                       }};
    Pushes m_out;
};

TEST_F(RoomStateTest, JoinListsTheRoomAndTellsTheOthers)
{
    const Outcome outcome = m_state.join("s3", "r", "carol", m_out);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(summary(m_out), (std::vector<std::string> {"s1 a", "s2 a", "s1 c", "s2 c", "s3 c"}));
    EXPECT_EQ(parsed(m_out[0].body),
              parsed(R"({"room_sdk_id":"r","session_id":"s3","session_extend":"","user_extend":"carol"})"));
    EXPECT_EQ(parsed(m_out[2].body)["value"].asInt(), 3);
    const Json::Value &users = outcome.reply["user_list"];
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0]["session_id"].asString(), "s1");
    EXPECT_EQ(users[0]["session_extend"].asString(), "ext1");
    EXPECT_EQ(users[2]["user_extend"].asString(), "carol");
}

TEST_F(RoomStateTest, JoinHandsOverStatusEntriesAndSnapshots)
{
    ASSERT_TRUE(m_state.addStatus("s1", "stream", R"({"vid":1})", m_out).ok());
    RpcCall call;
    call.message = "page 3";
    call.type = 7;
    call.snapshot = "page";
    ASSERT_TRUE(m_state.rpc("s1", call, m_out).ok());
    const Outcome outcome = m_state.join("s3", "r", "carol", m_out);
    const Json::Value &streams = outcome.reply["status_map"]["stream"];
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["session_id"].asString(), "s1");
    EXPECT_EQ(streams[0]["status_extend"].asString(), R"({"vid":1})");
    const Json::Value &snapshot = outcome.reply["snapshot_map"]["page"];
    EXPECT_EQ(snapshot["message"].asString(), "page 3");
    EXPECT_EQ(snapshot["send_session_id"].asString(), "s1");
    EXPECT_EQ(snapshot["type"].asInt(), 7);

    ASSERT_TRUE(m_state.deleteSnapshot("s2", "page", m_out).ok());
    EXPECT_TRUE(m_state.join("s3", "r", "carol", m_out).reply["snapshot_map"].empty());
}

struct GoneCase
{
    const char *name;
    std::function<void(RoomState &, Pushes &)> go;
    char kind;
};

class RoomStateGoneTest : public RoomStateTest, public ::testing::WithParamInterface<GoneCase>
{
};

// A member that leaves or loses its connection takes its entries along.
TEST_P(RoomStateGoneTest, OthersHearTheMemberAndItsEntriesGo)
{
    ASSERT_TRUE(m_state.addStatus("s2", "stream", "{}", m_out).ok());
    ASSERT_TRUE(m_state.addStatus("s1", "hand", "{}", m_out).ok());
    m_out.clear();
    GetParam().go(m_state, m_out);
    // Joining another room also tells that room; only the old room matters here.
    m_out.erase(std::remove_if(m_out.begin(), m_out.end(), [](const Push &p) { return p.sessionId != "s1"; }),
                m_out.end());
    const std::string kind(1, GetParam().kind);
    EXPECT_EQ(summary(m_out), (std::vector<std::string> {"s1 p", "s1 " + kind, "s1 c"}));
    EXPECT_EQ(parsed(m_out[0].body)["status_id"].asString(), "st1");
    EXPECT_EQ(parsed(m_out[1].body)["session_id"].asString(), "s2");
    EXPECT_EQ(m_state.members("r"), std::vector<std::string> {"s1"});
    ASSERT_EQ(m_state.statuses("r").size(), 1u);
    EXPECT_EQ(m_state.statuses("r")[0].sessionId, "s1");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RoomStateGoneTest,
    ::testing::Values(GoneCase {"leave", [](RoomState &s, Pushes &out) { ASSERT_TRUE(s.leave("s2", out).ok()); }, 'e'},
                      GoneCase {"close", [](RoomState &s, Pushes &out) { s.closeSession("s2", out); }, 'g'},
                      GoneCase {"otherRoom",
                                [](RoomState &s, Pushes &out) { ASSERT_TRUE(s.join("s2", "r2", "", out).ok()); }, 'e'}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RoomStateTest, LastMemberGoneEndsTheRoomAndClosedSessionsAreForgotten)
{
    const std::string token = m_state.session("s1")->token;
    m_state.closeSession("s1", m_out);
    m_state.closeSession("s2", m_out);
    EXPECT_TRUE(m_state.members("r").empty());
    EXPECT_EQ(m_state.sessionByToken(token), nullptr);
    EXPECT_EQ(m_state.sessionCount(), 1u);
    m_out.clear();
    ASSERT_TRUE(m_state.join("s3", "r", "", m_out).ok());
    EXPECT_EQ(m_state.members("r"), std::vector<std::string> {"s3"});
}

struct SendCase
{
    const char *name;
    std::function<Outcome(RoomState &, Pushes &)> send;
    std::vector<std::string> pushes;
    char kind;
};

class RoomStateSendTest : public RoomStateTest, public ::testing::WithParamInterface<SendCase>
{
protected:
    void SetUp() override
    {
        RoomStateTest::SetUp();
        ASSERT_TRUE(m_state.join("s3", "r", "carol", m_out).ok());
        m_out.clear();
    }
};

TEST_P(RoomStateSendTest, GoesToWhomItIsFor)
{
    const Outcome outcome = GetParam().send(m_state, m_out);
    ASSERT_TRUE(outcome.ok()) << outcome.errormsg;
    std::vector<std::string> expected;
    for (const std::string &to : GetParam().pushes)
        expected.push_back(to + " " + GetParam().kind);
    EXPECT_EQ(summary(m_out), expected);
}

RpcCall call(std::string to)
{
    RpcCall c;
    c.message = "m";
    c.to = std::move(to);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RoomStateSendTest,
    ::testing::Values(
        SendCase {"chatAll", [](RoomState &s, Pushes &o) { return s.chat("s1", "", "hi", o); }, {"s2", "s3"}, 'f'},
        SendCase {"chatOne", [](RoomState &s, Pushes &o) { return s.chat("s1", "s3", "hi", o); }, {"s3"}, 'f'},
        SendCase {"rpcAll", [](RoomState &s, Pushes &o) { return s.rpc("s2", call(""), o); }, {"s1", "s3"}, 'h'},
        SendCase {"rpcOne", [](RoomState &s, Pushes &o) { return s.rpc("s2", call("s1"), o); }, {"s1"}, 'h'},
        SendCase {"packageAll",
                  [](RoomState &s, Pushes &o) {
                      return s.package("s1", {"{}", "", {}}, o);
                  },
                  {"s2", "s3"},
                  'r'},
        SendCase {"packageOne",
                  [](RoomState &s, Pushes &o) {
                      return s.package("s1", {"{}", "s2", {}}, o);
                  },
                  {"s2"},
                  'r'},
        SendCase {"packageExcludingById",
                  [](RoomState &s, Pushes &o) {
                      return s.package("s1", {"{}", "", {"s3"}}, o);
                  },
                  {"s2"},
                  'r'},
        SendCase {"packageExcludingByToken",
                  [](RoomState &s, Pushes &o) {
                      return s.package("s1", {"{}", "", {s.session("s2")->token}}, o);
                  },
                  {"s3"},
                  'r'},
        SendCase {"statusAdd",
                  [](RoomState &s, Pushes &o) { return s.addStatus("s3", "stream", "{}", o); },
                  {"s1", "s2"},
                  'i'},
        SendCase {"userUpdate",
                  [](RoomState &s, Pushes &o) { return s.updateUser("s2", "s2", "bobby", o); },
                  {"s1", "s2", "s3"},
                  'd'}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RoomStateTest, FramesCarryTheRecordsTheSdkReads)
{
    ASSERT_TRUE(m_state.chat("s1", "s2", "hello", m_out).ok());
    EXPECT_EQ(
        parsed(m_out.back().body),
        parsed(R"({"add_time":1700000000123,"message":"hello","receive_session_id":"s2","send_session_id":"s1"})"));
    RpcCall c = call("");
    c.type = 9;
    c.delay = 2;
    ASSERT_TRUE(m_state.rpc("s1", c, m_out).ok());
    EXPECT_EQ(parsed(m_out.back().body),
              parsed(R"({"add_time":1700000000123,"delay":2,"message":"m","receive_session_id":"",)"
                     R"("send_session_id":"s1","send_type":0,"type":9})"));
    ASSERT_TRUE(m_state.package("s1", {R"({"message":"p","type":1})", "s2", {}}, m_out).ok());
    EXPECT_EQ(parsed(m_out.back().body)["body"].asString(), R"({"message":"p","type":1})");

    const Outcome added = m_state.addStatus("s1", "stream", "x", m_out);
    const std::string id = added.reply["status_id"].asString();
    ASSERT_TRUE(m_state.updateStatus("s1", id, "y", m_out).ok());
    EXPECT_EQ(parsed(m_out.back().body),
              parsed(R"({"session_id":"s1","status_extend":"y","status_id":")" + id + R"(","tag":"stream"})"));
    ASSERT_TRUE(m_state.deleteStatus("s1", id, m_out).ok());
    EXPECT_EQ(parsed(m_out.back().body), parsed(R"({"session_id":"s1","status_id":")" + id + R"(","tag":"stream"})"));
    EXPECT_TRUE(m_state.statuses("r").empty());
}

struct RefusalCase
{
    const char *name;
    std::function<Outcome(RoomState &, Pushes &)> request;
    int errorcode;
};

class RoomStateRefusalTest : public RoomStateTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// A refused request changes nothing and nobody hears of it.
TEST_P(RoomStateRefusalTest, RefusesWithItsCodeAndPushesNothing)
{
    ASSERT_TRUE(m_state.addStatus("s1", "stream", "{}", m_out).ok());
    m_out.clear();
    const Outcome outcome = GetParam().request(m_state, m_out);
    EXPECT_EQ(outcome.errorcode, GetParam().errorcode);
    EXPECT_FALSE(outcome.errormsg.empty());
    EXPECT_TRUE(m_out.empty());
    EXPECT_EQ(m_state.members("r"), (std::vector<std::string> {"s1", "s2"}));
    ASSERT_EQ(m_state.statuses("r").size(), 1u);
    EXPECT_EQ(m_state.statuses("r")[0].extend, "{}");
}

const std::string huge(size_t(100000), 'x');
const std::string escaped(size_t(20000), '\x01');

INSTANTIATE_TEST_SUITE_P(
    Requests, RoomStateRefusalTest,
    ::testing::Values(
        RefusalCase {"joinUnknown", [](RoomState &s, Pushes &o) { return s.join("s9", "r", "", o); }, 5},
        RefusalCase {"joinNoRoom", [](RoomState &s, Pushes &o) { return s.join("s1", "", "", o); }, -1},
        // Each control character grows sixfold as JSON: within the request's
        // limit, past a frame's.
        RefusalCase {"joinTooLarge", [](RoomState &s, Pushes &o) { return s.join("s3", "r", escaped, o); }, 4},
        RefusalCase {"rejoinTooLarge", [](RoomState &s, Pushes &o) { return s.join("s2", "r", escaped, o); }, 4},
        RefusalCase {"moveTooLarge", [](RoomState &s, Pushes &o) { return s.join("s2", "q", escaped, o); }, 4},
        RefusalCase {"leaveUnknown", [](RoomState &s, Pushes &o) { return s.leave("s9", o); }, 5},
        RefusalCase {"leaveOutside", [](RoomState &s, Pushes &o) { return s.leave("s3", o); }, 2},
        RefusalCase {"chatOutside", [](RoomState &s, Pushes &o) { return s.chat("s3", "", "hi", o); }, 2},
        RefusalCase {"chatToOutsider", [](RoomState &s, Pushes &o) { return s.chat("s1", "s3", "hi", o); }, 3},
        RefusalCase {"chatTooLarge", [](RoomState &s, Pushes &o) { return s.chat("s1", "", huge, o); }, 4},
        RefusalCase {"rpcToNobody", [](RoomState &s, Pushes &o) { return s.rpc("s1", call("s7"), o); }, 3},
        RefusalCase {"snapshotUnknown", [](RoomState &s, Pushes &o) { return s.deleteSnapshot("s1", "k", o); }, 3},
        RefusalCase {"packageOutside",
                     [](RoomState &s, Pushes &o) {
                         return s.package("s3", {"{}", "", {}}, o);
                     },
                     2},
        RefusalCase {"statusTooLarge", [](RoomState &s, Pushes &o) { return s.addStatus("s2", "t", huge, o); }, 4},
        RefusalCase {"statusOfAnother", [](RoomState &s, Pushes &o) { return s.deleteStatus("s2", "st1", o); }, 3},
        RefusalCase {"statusUpdateOfAnother",
                     [](RoomState &s, Pushes &o) { return s.updateStatus("s2", "st1", "x", o); }, 3},
        RefusalCase {"statusUnknown", [](RoomState &s, Pushes &o) { return s.deleteStatus("s1", "st9", o); }, 3},
        RefusalCase {"updateAnother", [](RoomState &s, Pushes &o) { return s.updateUser("s1", "s2", "x", o); }, 3},
        RefusalCase {"selectOutsider", [](RoomState &s, Pushes &) { return s.selectUsers("s1", "s3"); }, 3},
        RefusalCase {"mediaIdsNone", [](RoomState &s, Pushes &) { return s.mediaIds("s1", 0); }, -1},
        RefusalCase {"mediaIdsTooMany", [](RoomState &s, Pushes &) { return s.mediaIds("s1", 65); }, -1},
        RefusalCase {"mediaIdsPastASessionsBound",
                     [](RoomState &s, Pushes &) {
                         for (size_t held = 0; held < RoomState::maxMediaIdsPerSession; held += 64)
                             s.mediaIds("s1", 64);
                         return s.mediaIds("s1", 1);
                     },
                     6}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RoomStateTest, SelectsOneMemberOrTheRoom)
{
    const Outcome one = m_state.selectUsers("s1", "s2");
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.reply["user_extend"].asString(), "bob");
    EXPECT_EQ(m_state.selectUsers("s2", "").reply["user_list"].size(), 2u);
}

TEST(RoomState, TokensAndMediaIdsAreNeverHandedOutTwice)
{
    RoomState state(7);
    std::set<std::string> tokens;
    for (int i = 0; i < 200; ++i) {
        const SessionRecord &record = state.openSession();
        EXPECT_EQ(record.token.size(), 32u);
        EXPECT_TRUE(tokens.insert(record.token).second);
        EXPECT_EQ(state.sessionByToken(record.token)->id, record.id);
    }
    EXPECT_NE(RoomState(8).openSession().token, *tokens.begin());
    std::set<unsigned> ids;
    for (int i = 0; i < 10; ++i) {
        const Outcome outcome = state.mediaIds("s1", 4);
        ASSERT_EQ(outcome.reply.size(), 4u);
        for (const Json::Value &id : outcome.reply)
            EXPECT_TRUE(ids.insert(id.asUInt()).second);
    }
    // A server started again hands out other ids than the last run did.
    RoomState restarted(8);
    restarted.openSession();
    EXPECT_EQ(ids.count(restarted.mediaIds("s1", 1).reply[0].asUInt()), 0u);
}

// splitmix64's step undone: the state whose output `output` was.
uint64_t splitmixStateOf(uint64_t output)
{
    // z ^ (z >> shift) undone: each pass doubles the bits put right.
    const auto unshift = [](uint64_t z, int shift) {
        for (int by = shift; by < 64; by *= 2)
            z ^= z >> by;
        return z;
    };
    // The inverses of the two multipliers modulo 2^64.
    uint64_t z = unshift(output, 31) * 0x319642b2d24d8ec3ULL;
    z = unshift(z, 27) * 0x96de1b173f119089ULL;
    return unshift(z, 30);
}

uint64_t splitmixOutput(uint64_t state)
{
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A stranger sees its own tokens (every TCP caller is greeted with one):
// neither they nor the seed tell the next session's token, so no one makes
// another's media key. The tokens of a seeded generator (splitmix64, as the
// server drew them) are foretold from the last one.
TEST(RoomState, TokensCannotBeForetold)
{
    RoomState state(1);
    const std::string seen = state.openSession().token;
    // A token is two outputs, in the order the generator gave them or the
    // other way round: the later one tells the state, the order where the
    // next token's outputs go.
    constexpr uint64_t step = 0x9e3779b97f4a7c15ULL;
    const uint64_t first = splitmixStateOf(std::stoull(seen.substr(0, 16), nullptr, 16));
    const uint64_t second = splitmixStateOf(std::stoull(seen.substr(16), nullptr, 16));
    const bool inOrder = second == first + step;
    const uint64_t next = (inOrder ? second : first) + step;
    const uint64_t outputs[2] = {splitmixOutput(next), splitmixOutput(next + step)};
    char foretold[33];
    std::snprintf(foretold, sizeof foretold, "%016llx%016llx",
                  static_cast<unsigned long long>(outputs[inOrder ? 0 : 1]),
                  static_cast<unsigned long long>(outputs[inOrder ? 1 : 0]));
    EXPECT_NE(state.openSession().token, foretold);
    EXPECT_NE(RoomState(1).openSession().token, seen) << "a server seeded alike hands out the same tokens";
}

// What every join reply carries is bounded: per member, then per room; a
// refused entry changes nothing and pushes nothing.
class RoomStateKeptTest : public RoomStateTest, public ::testing::WithParamInterface<bool>
{
protected:
    // A status entry, or a call kept under `key`.
    Outcome keep(const std::string &session, const std::string &key)
    {
        if (!GetParam())
            return m_state.addStatus(session, "stream", "{}", m_out);
        RpcCall call;
        call.message = "page";
        call.snapshot = key;
        return m_state.rpc(session, call, m_out);
    }
};

TEST_P(RoomStateKeptTest, RefusesPastTheBoundOfTheMemberAndOfTheRoom)
{
    for (size_t i = 0; i < RoomState::maxKeptPerMember; ++i)
        ASSERT_TRUE(keep("s1", "s1-" + std::to_string(i)).ok()) << i;
    m_out.clear();
    EXPECT_EQ(keep("s1", "s1-more").errorcode, errors::tooMany);
    EXPECT_TRUE(m_out.empty());
    if (GetParam()) {
        EXPECT_TRUE(keep("s1", "s1-0").ok()) << "a kept call is replaced under its key";
    }
    ASSERT_TRUE(keep("s2", "s2-0").ok()) << "another member still may";

    // Members of their own fill the room up to its bound.
    size_t kept = RoomState::maxKeptPerMember + 1;
    while (kept < RoomState::maxKeptPerRoom) {
        const std::string id = m_state.openSession().id;
        ASSERT_TRUE(m_state.join(id, "r", "", m_out).ok());
        for (size_t i = 0; i < RoomState::maxKeptPerMember && kept < RoomState::maxKeptPerRoom; ++i, ++kept)
            ASSERT_TRUE(keep(id, id + "-" + std::to_string(i)).ok());
    }
    m_out.clear();
    EXPECT_EQ(keep("s2", "s2-1").errorcode, errors::tooMany) << "s2 keeps one, but the room is full";
    EXPECT_TRUE(m_out.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoomStateKeptTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "KeptCalls" : "StatusEntries"; });

} // namespace
