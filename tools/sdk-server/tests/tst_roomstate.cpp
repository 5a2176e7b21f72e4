/*
 * Drives RoomState directly, with no sockets, and checks two things for each kind of request: the
 * Outcome handed back to the asker, and the Push list of frames for the room's members. The
 * fixture puts two of three sessions in a room. Test bodies and parameter tables then run requests
 * that append to the shared push list, which is cleared between setup and the step under test so
 * that the expected lists hold one step's frames. Later tests check that ids and tokens are not
 * repeated or predictable and that the entries kept for a room are bounded.
 */
#include "roomstate.h"

#include "util/sdkjson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

using namespace sdkserver;

namespace {

// Bodies are compared as parsed values, so key order and spacing in the frame text do not matter.
// Text that does not parse is reported with its content, and the caller goes on with whatever
// value is left.
Json::Value parsed(const std::string &text)
{
    Json::Value value;
    EXPECT_TRUE(zorvi::parseJson(text, value)) << text;
    return value;
}

// The fixture's sessions, by who holds them, as the state named them.
struct Trio
{
    std::string alice;
    std::string bob;
    std::string carol;
};

class RoomStateTest : public ::testing::Test
{
protected:
    // Alice and bob in room "r", carol in none.
    void SetUp() override
    {
        // A braced list is evaluated left to right, so alice's session is opened first, then
        // bob's, then carol's.
        m_trio = {m_state.openSession().id, m_state.openSession().id, m_state.openSession().id};
        // Only alice gets login data. Its third field comes back as her session_extend in a join
        // reply, while the others' stays empty.
        m_state.setLogin(m_trio.alice, {"c1", "u1", "ext1"});
        ASSERT_TRUE(m_state.join(m_trio.alice, "r", "alice", m_out).ok());
        ASSERT_TRUE(m_state.join(m_trio.bob, "r", "bob", m_out).ok());
        // The two joins pushed frames of their own. Dropping them lets a test compare the whole
        // list with what its own request caused.
        m_out.clear();
    }

    // "bob a" for each push: whom it goes to and its frame kind.
    std::vector<std::string> summary(const Pushes &pushes) const
    {
        // Keeps the order of the pushes, so a comparison with an expected list checks recipients,
        // kinds and order at once.
        std::vector<std::string> lines;
        for (const Push &push : pushes)
            lines.push_back(nameOf(push.sessionId) + " " + char(push.type));
        return lines;
    }

    // An id outside the trio comes back unchanged, so a push to an unexpected session shows up in
    // the failure text instead of being hidden.
    std::string nameOf(const std::string &sessionId) const
    {
        if (sessionId == m_trio.alice)
            return "alice";
        if (sessionId == m_trio.bob)
            return "bob";
        return sessionId == m_trio.carol ? "carol" : sessionId;
    }

    // The clock is fixed, so add_time in chat and call frames is exactly 1700000000123 and whole
    // bodies can be compared.
    RoomState m_state {42, [] {
                           return int64_t(1700000000123);
                       }};
    Trio m_trio;
    Pushes m_out;
};

TEST_F(RoomStateTest, JoinListsTheRoomAndTellsTheOthers)
{
    const Outcome outcome = m_state.join(m_trio.carol, "r", "carol", m_out);
    ASSERT_TRUE(outcome.ok());
    // The two members already present get the arrival ('a') first. Then all three, carol included,
    // get the new count ('c'). The outer parentheses keep the preprocessor from splitting the
    // braced list at its commas.
    EXPECT_EQ(summary(m_out), (std::vector<std::string> {"alice a", "bob a", "alice c", "bob c", "carol c"}));
    EXPECT_EQ(parsed(m_out[0].body),
              parsed(R"({"room_sdk_id":"r","session_id":")" + m_trio.carol
                     + R"(","session_extend":"","user_extend":"carol"})"));
    // Index 2 is the first 'c' frame, after the two 'a' frames. Its value is the member count with
    // carol counted in: 2 + 1 = 3.
    EXPECT_EQ(parsed(m_out[2].body)["value"].asInt(), 3);
    const Json::Value &users = outcome.reply["user_list"];
    // Stops the test before the indexing below if the size is wrong. The list is in join order, so
    // alice is at 0 and carol at 2.
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0]["session_id"].asString(), m_trio.alice);
    EXPECT_EQ(users[0]["session_extend"].asString(), "ext1");
    EXPECT_EQ(users[2]["user_extend"].asString(), "carol");
}

TEST_F(RoomStateTest, JoinHandsOverStatusEntriesAndSnapshots)
{
    // Both the status entry and the kept call are made while carol is outside, so her join reply
    // is the one place she can learn of them.
    ASSERT_TRUE(m_state.addStatus(m_trio.alice, "stream", R"({"vid":1})", m_out).ok());
    RpcCall call;
    call.message = "page 3";
    call.type = 7;
    // A non-empty snapshot key makes the room keep the call under that key, and later joiners find
    // it in snapshot_map.
    call.snapshot = "page";
    ASSERT_TRUE(m_state.rpc(m_trio.alice, call, m_out).ok());
    const Outcome outcome = m_state.join(m_trio.carol, "r", "carol", m_out);
    const Json::Value &streams = outcome.reply["status_map"]["stream"];
    // A const Json::Value yields null for a missing key, and null has size 0. A reply without the
    // entry therefore fails here and is not indexed below.
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["session_id"].asString(), m_trio.alice);
    EXPECT_EQ(streams[0]["status_extend"].asString(), R"({"vid":1})");
    const Json::Value &snapshot = outcome.reply["snapshot_map"]["page"];
    EXPECT_EQ(snapshot["message"].asString(), "page 3");
    EXPECT_EQ(snapshot["send_session_id"].asString(), m_trio.alice);
    EXPECT_EQ(snapshot["type"].asInt(), 7);

    // Bob removes a snapshot that alice's call made, so deleting one is not limited to its sender.
    ASSERT_TRUE(m_state.deleteSnapshot(m_trio.bob, "page", m_out).ok());
    // Carol is already in the room. Joining it again is accepted and returns a fresh reply, which
    // is used here to see that the snapshot is gone.
    EXPECT_TRUE(m_state.join(m_trio.carol, "r", "carol", m_out).reply["snapshot_map"].empty());
}

struct GoneCase
{
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and it must be unique within the suite.
    const char *name;
    std::function<void(RoomState &, const Trio &, Pushes &)> go;
    // The frame kind that reports the departure itself: 'e' for leaving or moving to another room,
    // 'g' for a closed session.
    char kind;
};

class RoomStateGoneTest : public RoomStateTest, public ::testing::WithParamInterface<GoneCase>
{
};

// A member that leaves or loses its connection takes its entries along.
TEST_P(RoomStateGoneTest, OthersHearTheMemberAndItsEntriesGo)
{
    // Bob's entry must be added first: that is what gives it the id "st1" checked below. Alice's
    // entry is there to show that only the departing member's entries go.
    ASSERT_TRUE(m_state.addStatus(m_trio.bob, "stream", "{}", m_out).ok());
    ASSERT_TRUE(m_state.addStatus(m_trio.alice, "hand", "{}", m_out).ok());
    m_out.clear();
    GetParam().go(m_state, m_trio, m_out);
    // Joining another room also tells that room; only the old room matters here.
    m_out.erase(
        std::remove_if(m_out.begin(), m_out.end(), [this](const Push &p) { return p.sessionId != m_trio.alice; }),
        m_out.end());
    // A string rather than a char, because "alice " + a char would be pointer arithmetic on the
    // literal, not concatenation.
    const std::string kind(1, GetParam().kind);
    // The order is part of the check: first the removal of bob's entry, then his departure, then
    // the new member count.
    EXPECT_EQ(summary(m_out), (std::vector<std::string> {"alice p", "alice " + kind, "alice c"}));
    EXPECT_EQ(parsed(m_out[0].body)["status_id"].asString(), "st1");
    EXPECT_EQ(parsed(m_out[1].body)["session_id"].asString(), m_trio.bob);
    EXPECT_EQ(m_state.members("r"), std::vector<std::string> {m_trio.alice});
    ASSERT_EQ(m_state.statuses("r").size(), 1u);
    EXPECT_EQ(m_state.statuses("r")[0].sessionId, m_trio.alice);
}

// The three ways out share one test body. The lambdas return void, as ASSERT_TRUE requires, and a
// failure inside one leaves just that lambda, not the test body.
INSTANTIATE_TEST_SUITE_P(
    Ways, RoomStateGoneTest,
    ::testing::Values(
        GoneCase {"leave", [](RoomState &s, const Trio &t, Pushes &out) { ASSERT_TRUE(s.leave(t.bob, out).ok()); },
                  'e'},
        GoneCase {"close", [](RoomState &s, const Trio &t, Pushes &out) { s.closeSession(t.bob, out); }, 'g'},
        GoneCase {"otherRoom",
                  [](RoomState &s, const Trio &t, Pushes &out) { ASSERT_TRUE(s.join(t.bob, "r2", "", out).ok()); },
                  'e'}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RoomStateTest, LastMemberGoneEndsTheRoomAndClosedSessionsAreForgotten)
{
    // Copied while the session is open, since the record can't be looked up once it is closed.
    const std::string token = m_state.session(m_trio.alice)->token;
    m_state.closeSession(m_trio.alice, m_out);
    m_state.closeSession(m_trio.bob, m_out);
    EXPECT_TRUE(m_state.members("r").empty());
    EXPECT_EQ(m_state.sessionByToken(token), nullptr);
    // Of the three sessions opened by the fixture, carol's is left, although she never joined a
    // room.
    EXPECT_EQ(m_state.sessionCount(), 1u);
    m_out.clear();
    // The same room name can be used again after it emptied, and it starts with no trace of the
    // former members.
    ASSERT_TRUE(m_state.join(m_trio.carol, "r", "", m_out).ok());
    EXPECT_EQ(m_state.members("r"), std::vector<std::string> {m_trio.carol});
}

struct SendCase
{
    const char *name;
    std::function<Outcome(RoomState &, const Trio &, Pushes &)> send;
    // Names rather than ids, because the table is built before a fixture exists and the ids are
    // known only after SetUp. The order matters and follows the joins: alice, bob, carol.
    std::vector<std::string> pushes; // by name
    char kind;
};

class RoomStateSendTest : public RoomStateTest, public ::testing::WithParamInterface<SendCase>
{
protected:
    // Brings carol into the room as well, so a message to one member can be told apart from one to
    // all the others. Her join pushes frames too, hence the second clear.
    void SetUp() override
    {
        RoomStateTest::SetUp();
        ASSERT_TRUE(m_state.join(m_trio.carol, "r", "carol", m_out).ok());
        m_out.clear();
    }
};

TEST_P(RoomStateSendTest, GoesToWhomItIsFor)
{
    const Outcome outcome = GetParam().send(m_state, m_trio, m_out);
    ASSERT_TRUE(outcome.ok()) << outcome.errormsg;
    std::vector<std::string> expected;
    for (const std::string &to : GetParam().pushes)
        expected.push_back(to + " " + GetParam().kind);
    EXPECT_EQ(summary(m_out), expected);
}

// Builds a small call for the tables: an empty `to` means everyone else in the room, a session id
// means that member alone.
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
        SendCase {"chatAll",
                  [](RoomState &s, const Trio &t, Pushes &o) { return s.chat(t.alice, "", "hi", o); },
                  {"bob", "carol"},
                  'f'},
        SendCase {"chatOne",
                  [](RoomState &s, const Trio &t, Pushes &o) { return s.chat(t.alice, t.carol, "hi", o); },
                  {"carol"},
                  'f'},
        SendCase {"rpcAll",
                  [](RoomState &s, const Trio &t, Pushes &o) { return s.rpc(t.bob, call(""), o); },
                  {"alice", "carol"},
                  'h'},
        SendCase {"rpcOne",
                  [](RoomState &s, const Trio &t, Pushes &o) { return s.rpc(t.bob, call(t.alice), o); },
                  {"alice"},
                  'h'},
        SendCase {"packageAll",
                  [](RoomState &s, const Trio &t, Pushes &o) {
                      // The three values are the body, the receiver and the list of those left
                      // out. With the last two empty it goes to everyone but the sender.
                      return s.package(t.alice, {"{}", "", {}}, o);
                  },
                  {"bob", "carol"},
                  'r'},
        SendCase {"packageOne",
                  [](RoomState &s, const Trio &t, Pushes &o) {
                      return s.package(t.alice, {"{}", t.bob, {}}, o);
                  },
                  {"bob"},
                  'r'},
        SendCase {"packageExcludingById",
                  [](RoomState &s, const Trio &t, Pushes &o) {
                      return s.package(t.alice, {"{}", "", {t.carol}}, o);
                  },
                  {"bob"},
                  'r'},
        SendCase {"packageExcludingByToken",
                  [](RoomState &s, const Trio &t, Pushes &o) {
                      // The exclusion list takes a session's token as well as its id. The token is
                      // read when the case runs, as it does not exist when the table is built.
                      return s.package(t.alice, {"{}", "", {s.session(t.bob)->token}}, o);
                  },
                  {"carol"},
                  'r'},
        SendCase {"statusAdd",
                  [](RoomState &s, const Trio &t, Pushes &o) { return s.addStatus(t.carol, "stream", "{}", o); },
                  {"alice", "bob"},
                  'i'},
        SendCase {"userUpdate",
                  [](RoomState &s, const Trio &t, Pushes &o) { return s.updateUser(t.bob, t.bob, "bobby", o); },
                  {"alice", "bob", "carol"},
                  'd'}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RoomStateTest, FramesCarryTheRecordsTheSdkReads)
{
    const std::string &alice = m_trio.alice;
    const std::string &bob = m_trio.bob;
    // The push list is not cleared in this test, so each check looks at back(), the latest frame.
    // With two members in the room, a call to all also ends in a single frame, to bob.
    ASSERT_TRUE(m_state.chat(alice, bob, "hello", m_out).ok());
    EXPECT_EQ(parsed(m_out.back().body),
              parsed(R"({"add_time":1700000000123,"message":"hello","receive_session_id":")" + bob
                     + R"(","send_session_id":")" + alice + R"("})"));
    RpcCall c = call("");
    c.type = 9;
    c.delay = 2;
    ASSERT_TRUE(m_state.rpc(alice, c, m_out).ok());
    EXPECT_EQ(parsed(m_out.back().body),
              parsed(R"({"add_time":1700000000123,"delay":2,"message":"m","receive_session_id":"",)"
                     R"("send_session_id":")"
                     + alice + R"(","send_type":0,"type":9})"));
    ASSERT_TRUE(m_state.package(alice, {R"({"message":"p","type":1})", bob, {}}, m_out).ok());
    // The package travels as a string inside the frame's "body", not as nested JSON, so its text
    // must arrive unchanged.
    EXPECT_EQ(parsed(m_out.back().body)["body"].asString(), R"({"message":"p","type":1})");

    const Outcome added = m_state.addStatus(alice, "stream", "x", m_out);
    // The id is chosen by the state and returned in the reply. Updating and deleting the entry
    // both need it.
    const std::string id = added.reply["status_id"].asString();
    ASSERT_TRUE(m_state.updateStatus(alice, id, "y", m_out).ok());
    EXPECT_EQ(
        parsed(m_out.back().body),
        parsed(R"({"session_id":")" + alice + R"(","status_extend":"y","status_id":")" + id + R"(","tag":"stream"})"));
    // The frame for a deletion names the entry by session, id and tag but leaves out
    // status_extend, unlike the one for an update.
    ASSERT_TRUE(m_state.deleteStatus(alice, id, m_out).ok());
    EXPECT_EQ(parsed(m_out.back().body),
              parsed(R"({"session_id":")" + alice + R"(","status_id":")" + id + R"(","tag":"stream"})"));
    EXPECT_TRUE(m_state.statuses("r").empty());
}

struct RefusalCase
{
    const char *name;
    std::function<Outcome(RoomState &, const Trio &, Pushes &)> request;
    // Across the table: 5 for an unknown session, 2 for an asker outside any room, 3 for a target
    // that is missing or not the asker's own, 4 for too much data, 6 past the bound on media ids,
    // and -1 for an unusable argument.
    int errorcode;
};

class RoomStateRefusalTest : public RoomStateTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// A refused request changes nothing and nobody hears of it.
TEST_P(RoomStateRefusalTest, RefusesWithItsCodeAndPushesNothing)
{
    // Gives alice the entry "st1", which the cases about another member's status name. It must
    // precede the clear, or its frame would break the check that nothing was pushed.
    ASSERT_TRUE(m_state.addStatus(m_trio.alice, "stream", "{}", m_out).ok());
    m_out.clear();
    const Outcome outcome = GetParam().request(m_state, m_trio, m_out);
    EXPECT_EQ(outcome.errorcode, GetParam().errorcode);
    EXPECT_FALSE(outcome.errormsg.empty());
    EXPECT_TRUE(m_out.empty());
    // Also covers the refused moves: bob must still be in "r" after failing to join "q", so a join
    // has to be checked before the old room is left.
    EXPECT_EQ(m_state.members("r"), (std::vector<std::string> {m_trio.alice, m_trio.bob}));
    ASSERT_EQ(m_state.statuses("r").size(), 1u);
    EXPECT_EQ(m_state.statuses("r")[0].extend, "{}");
}

const std::string huge(size_t(100000), 'x');
const std::string escaped(size_t(20000), '\x01');
// Names no session.
const std::string nobody = "s9";

INSTANTIATE_TEST_SUITE_P(
    Requests, RoomStateRefusalTest,
    ::testing::Values(
        RefusalCase {"joinUnknown", [](RoomState &s, const Trio &, Pushes &o) { return s.join(nobody, "r", "", o); },
                     5},
        RefusalCase {"joinNoRoom", [](RoomState &s, const Trio &t, Pushes &o) { return s.join(t.alice, "", "", o); },
                     -1},
        // Each control character grows sixfold as JSON: within the request's
        // limit, past a frame's.
        RefusalCase {"joinTooLarge",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.join(t.carol, "r", escaped, o); }, 4},
        RefusalCase {"rejoinTooLarge",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.join(t.bob, "r", escaped, o); }, 4},
        RefusalCase {"moveTooLarge",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.join(t.bob, "q", escaped, o); }, 4},
        RefusalCase {"leaveUnknown", [](RoomState &s, const Trio &, Pushes &o) { return s.leave(nobody, o); }, 5},
        RefusalCase {"leaveOutside", [](RoomState &s, const Trio &t, Pushes &o) { return s.leave(t.carol, o); }, 2},
        RefusalCase {"chatOutside", [](RoomState &s, const Trio &t, Pushes &o) { return s.chat(t.carol, "", "hi", o); },
                     2},
        RefusalCase {"chatToOutsider",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.chat(t.alice, t.carol, "hi", o); }, 3},
        RefusalCase {"chatTooLarge", [](RoomState &s, const Trio &t, Pushes &o) { return s.chat(t.alice, "", huge, o); },
                     4},
        RefusalCase {"rpcToNobody", [](RoomState &s, const Trio &t, Pushes &o) { return s.rpc(t.alice, call(nobody), o); },
                     3},
        RefusalCase {"snapshotUnknown",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.deleteSnapshot(t.alice, "k", o); }, 3},
        RefusalCase {"packageOutside",
                     [](RoomState &s, const Trio &t, Pushes &o) {
                         return s.package(t.carol, {"{}", "", {}}, o);
                     },
                     2},
        RefusalCase {"statusTooLarge",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.addStatus(t.bob, "t", huge, o); }, 4},
        RefusalCase {"statusOfAnother",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.deleteStatus(t.bob, "st1", o); }, 3},
        RefusalCase {"statusUpdateOfAnother",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.updateStatus(t.bob, "st1", "x", o); }, 3},
        RefusalCase {"statusUnknown",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.deleteStatus(t.alice, "st9", o); }, 3},
        RefusalCase {"updateAnother",
                     [](RoomState &s, const Trio &t, Pushes &o) { return s.updateUser(t.alice, t.bob, "x", o); }, 3},
        RefusalCase {"selectOutsider",
                     [](RoomState &s, const Trio &t, Pushes &) { return s.selectUsers(t.alice, t.carol); }, 3},
        RefusalCase {"mediaIdsNone", [](RoomState &s, const Trio &t, Pushes &) { return s.mediaIds(t.alice, 0); }, -1},
        RefusalCase {"mediaIdsTooMany", [](RoomState &s, const Trio &t, Pushes &) { return s.mediaIds(t.alice, 65); },
                     -1},
        RefusalCase {"mediaIdsPastASessionsBound",
                     [](RoomState &s, const Trio &t, Pushes &) {
                         // Takes ids in batches of 64, the largest request allowed, as 65 is
                         // refused above. With a bound that is a multiple of 64 the loop uses it
                         // up exactly, and the single id after it is one too many.
                         for (size_t held = 0; held < RoomState::maxMediaIdsPerSession; held += 64)
                             s.mediaIds(t.alice, 64);
                         return s.mediaIds(t.alice, 1);
                     },
                     6}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RoomStateTest, SelectsOneMemberOrTheRoom)
{
    const Outcome one = m_state.selectUsers(m_trio.alice, m_trio.bob);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.reply["user_extend"].asString(), "bob");
    // An empty id selects the whole room and gives a user_list, whereas a single member's record
    // above is the reply itself, without a list.
    EXPECT_EQ(m_state.selectUsers(m_trio.bob, "").reply["user_list"].size(), 2u);
}

TEST(RoomState, SessionIdsTokensAndMediaIdsAreNeverHandedOutTwice)
{
    RoomState state(7);
    std::set<std::string> sessionIds;
    std::set<std::string> tokens;
    for (int i = 0; i < 200; ++i) {
        const SessionRecord &record = state.openSession();
        // insert reports false in `second` for a value already in the set, so a repeated id or
        // token fails in the round where it appears.
        EXPECT_TRUE(sessionIds.insert(record.id).second);
        EXPECT_EQ(record.token.size(), 32u);
        EXPECT_TRUE(tokens.insert(record.token).second);
        EXPECT_EQ(state.sessionByToken(record.token)->id, record.id);
    }
    EXPECT_EQ(state.sessionCount(), 200u);
    EXPECT_NE(RoomState(8).openSession().token, *tokens.begin());
    const std::string asker = *sessionIds.begin();
    // Ten requests of four ids must leave forty different numbers, so the check covers repeats
    // within a reply as well as between replies.
    std::set<unsigned> ids;
    for (int i = 0; i < 10; ++i) {
        const Outcome outcome = state.mediaIds(asker, 4);
        ASSERT_EQ(outcome.reply.size(), 4u);
        for (const Json::Value &id : outcome.reply)
            EXPECT_TRUE(ids.insert(id.asUInt()).second);
    }
    // A server started again hands out other ids than the last run did.
    RoomState restarted(8);
    const std::string again = restarted.openSession().id;
    EXPECT_EQ(ids.count(restarted.mediaIds(again, 1).reply[0].asUInt()), 0u);
}

// splitmix64's step undone: the state whose output `output` was.
uint64_t splitmixStateOf(uint64_t output)
{
    // z ^ (z >> shift) undone: each pass doubles the bits put right.
    const auto unshift = [](uint64_t z, int shift) {
        // For a shift of 31 the passes use 31 and 62. The first leaves z ^ (z >> 62), and the
        // second cancels that, because what remains would be shifted by 124, past the 64 bits.
        for (int by = shift; by < 64; by *= 2)
            z ^= z >> by;
        return z;
    };
    // The inverses of the two multipliers modulo 2^64.
    uint64_t z = unshift(output, 31) * 0x319642b2d24d8ec3ULL;
    // The steps run in the reverse order of splitmixOutput: shift 31, second multiplier, shift 27,
    // first multiplier, shift 30. Swapping any of them would give a different state.
    z = unshift(z, 27) * 0x96de1b173f119089ULL;
    return unshift(z, 30);
}

// Takes a state that has already been advanced. The caller adds the step, so consecutive outputs
// come from next and next + step.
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
    // A token has 32 hex digits, and each half of 16 digits is one 64-bit output. stoull throws if
    // a half is not hexadecimal.
    const uint64_t first = splitmixStateOf(std::stoull(seen.substr(0, 16), nullptr, 16));
    const uint64_t second = splitmixStateOf(std::stoull(seen.substr(16), nullptr, 16));
    // Unsigned addition wraps modulo 2^64, as the generator's own state does, so the comparison
    // also holds across an overflow.
    const bool inOrder = second == first + step;
    // Continues from the later of the two states: the second half's if the halves are in order,
    // otherwise the first half's.
    const uint64_t next = (inOrder ? second : first) + step;
    const uint64_t outputs[2] = {splitmixOutput(next), splitmixOutput(next + step)};
    // Two outputs of 16 digits plus the terminating zero. The %016 padding keeps leading zeros,
    // without which a prediction could differ from the token in length alone.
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
        // With the parameter false the key is ignored, and each call adds a further status entry.
        // With it true the key decides whether a call is added or replaces one.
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
    const std::string &alice = m_trio.alice;
    const std::string &bob = m_trio.bob;
    // Distinct keys matter for kept calls: a repeated one would replace its predecessor and the
    // bound would not be reached.
    for (size_t i = 0; i < RoomState::maxKeptPerMember; ++i)
        ASSERT_TRUE(keep(alice, "alice-" + std::to_string(i)).ok()) << i;
    m_out.clear();
    EXPECT_EQ(keep(alice, "alice-more").errorcode, errors::tooMany);
    EXPECT_TRUE(m_out.empty());
    // Replacement applies to kept calls alone. It works at the bound because the number of kept
    // entries stays the same.
    if (GetParam()) {
        EXPECT_TRUE(keep(alice, "alice-0").ok()) << "a kept call is replaced under its key";
    }
    ASSERT_TRUE(keep(bob, "bob-0").ok()) << "another member still may";

    // Members of their own fill the room up to its bound.
    size_t kept = RoomState::maxKeptPerMember + 1;
    while (kept < RoomState::maxKeptPerRoom) {
        const std::string id = m_state.openSession().id;
        ASSERT_TRUE(m_state.join(id, "r", "", m_out).ok());
        // Both counters advance together, so a member stops at its own bound or at the room's,
        // whichever comes first, and the room ends exactly full.
        for (size_t i = 0; i < RoomState::maxKeptPerMember && kept < RoomState::maxKeptPerRoom; ++i, ++kept)
            ASSERT_TRUE(keep(id, id + "-" + std::to_string(i)).ok());
    }
    m_out.clear();
    EXPECT_EQ(keep(bob, "bob-1").errorcode, errors::tooMany) << "bob keeps one, but the room is full";
    EXPECT_TRUE(m_out.empty());
}

// The parameter's value picks the name: false runs as StatusEntries, true as KeptCalls.
INSTANTIATE_TEST_SUITE_P(Kinds, RoomStateKeptTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "KeptCalls" : "StatusEntries"; });

} // namespace
