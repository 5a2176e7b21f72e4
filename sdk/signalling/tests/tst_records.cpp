#include "goldenfile.h"

#include "vqmediasdk/chat.h"
#include "vqmediasdk/log.h"
#include "vqmediasdk/num.h"
#include "vqmediasdk/rpc.h"
#include "vqmediasdk/stream.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <set>
#include <utility>

using namespace zorvi;

namespace {

TEST(User, DefaultsAndEmptyExtend)
{
    const User user;
    EXPECT_EQ(user.role(), 2);
    EXPECT_EQ(user.channel(), "zorvi");
    EXPECT_EQ(user.getUserExtendJson(), "");
    EXPECT_EQ(user.getUser_extend(), "");
}

TEST(User, SettingTheUserIdBuildsTheExtendText)
{
    User user;
    user.setUserAvatar("pic"); // stored only: shows after the next rebuilding setter
    EXPECT_EQ(user.getUser_extend(), "");
    user.setUserId("u1");
    EXPECT_EQ(user.getUser_extend(),
              R"({"channel":"zorvi","device":"","login_id":"","os":"","privilege":null,"role":2,)"
              R"("room_name":"","sdk":"","user_avatar":"pic","user_id":"u1","user_nickname":"","version_code":""})");
}

TEST(User, GetJsonEmbedsTheExtendAsText)
{
    User user;
    user.setSession_id("s1");
    user.setRoom_sdk_id("r1");
    user.setSession_extend(R"({"x":1})");
    user.setUserId("u1");
    EXPECT_EQ(user.getJson(), goldenText("user_getjson.json"));
}

struct ExtendCase
{
    const char *name;
    std::string text;
    int role;
    std::string sdk;
    std::string privilege;
    bool storedAsGiven;
};

void PrintTo(const ExtendCase &c, std::ostream *os)
{
    *os << c.name;
}

class UserExtend : public testing::TestWithParam<ExtendCase>
{
};

TEST_P(UserExtend, AppliesOnlyMembersOfTheRightKind)
{
    const ExtendCase &c = GetParam();
    User user;
    user.setUser_extend(c.text);
    EXPECT_EQ(user.role(), c.role);
    EXPECT_EQ(user.sdk(), c.sdk);
    EXPECT_EQ(user.privilege(), c.privilege);
    if (c.storedAsGiven)
        EXPECT_EQ(user.getUser_extend(), c.text);
    else
        EXPECT_EQ(user.getUser_extend(), user.getUserExtendJson());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UserExtend,
    testing::Values(ExtendCase {"NotJson", "not json {", 2, "", "", true},
                    ExtendCase {"RoleAsText", R"({"role":"1","sdk":"2"})", 2, "2", "", true},
                    ExtendCase {"RoleAsIntegralReal", R"({"role":1.0})", 1, "", "", true},
                    ExtendCase {"RoleFraction", R"({"role":1.5})", 2, "", "", true},
                    ExtendCase {"SdkAsInteger", R"({"sdk":3})", 2, "3", "", true},
                    ExtendCase {"PrivilegeAsText", R"({"privilege":"admin"})", 2, "", "\"admin\"", true},
                    ExtendCase {"PrivilegeAsObject", R"({"privilege":{"b":1,"a":[2]}})", 2, "", R"({"a":[2],"b":1})",
                                true},
                    ExtendCase {"WithUserIdRebuilds", R"({"user_id":"u9","role":3,"os":"linux"})", 3, "", "", false}),
    [](const testing::TestParamInfo<ExtendCase> &info) { return info.param.name; });

TEST(User, ExtendWithUserIdFillsEveryField)
{
    User user;
    user.setUser_extend(R"({"user_id":"u9","user_nickname":"Ann","user_avatar":"a.png","login_id":"l9",)"
                        R"("privilege":[1],"role":1,"version_code":"7","os":"linux","sdk":"2","device":"pc",)"
                        R"("channel":"c","room_name":"room"})");
    EXPECT_EQ(user.userId(), "u9");
    EXPECT_EQ(user.userNickName(), "Ann");
    EXPECT_EQ(user.userAvatar(), "a.png");
    EXPECT_EQ(user.loginId(), "l9");
    EXPECT_EQ(user.privilege(), "[1]");
    EXPECT_EQ(user.role(), 1);
    EXPECT_EQ(user.versionCode(), "7");
    EXPECT_EQ(user.os(), "linux");
    EXPECT_EQ(user.sdk(), "2");
    EXPECT_EQ(user.device(), "pc");
    // channel and room_name are applied after the last rebuilding setter.
    EXPECT_EQ(user.channel(), "c");
    EXPECT_EQ(user.roomName(), "room");
    EXPECT_NE(user.getUser_extend().find(R"("channel":"zorvi")"), std::string::npos);
    EXPECT_NE(user.getUserExtendJson().find(R"("channel":"c")"), std::string::npos);
}

TEST(User, EqualityIsBySessionIdAlone)
{
    User a;
    User b;
    a.setSession_id("s1");
    b.setSession_id("s1");
    a.setUserId("u1");
    b.setUserId("u2");
    EXPECT_TRUE(a == b);
    b.setSession_id(std::string("s1\0x", 4));
    EXPECT_TRUE(a != b);
}

TEST(User, CopiesAndMovesKeepTheirOwnFields)
{
    User a;
    a.setSession_id("s1");
    a.setUserId("u1");
    User copy(a);
    copy.setUserId("u2");
    EXPECT_EQ(a.userId(), "u1");

    User moved(std::move(copy));
    EXPECT_EQ(moved.userId(), "u2");
    copy = a; // a moved-from record can be assigned to again
    EXPECT_EQ(copy.userId(), "u1");

    User assigned;
    assigned = moved;
    assigned = assigned;
    EXPECT_EQ(assigned.userId(), "u2");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.userId(), "u2");
}

TEST(Stream, OnlyAidAndVidGiveTheIdAndZeros)
{
    Stream stream;
    stream.setStreamInfo(R"({"aid":5,"vid":7})");
    EXPECT_EQ(stream.getStreamId(), "5_7");
    EXPECT_EQ(stream.getVid(), 7u);
    EXPECT_EQ(stream.getAid(), 5u);
    EXPECT_EQ(stream.getVideoWidth(), 0);
    EXPECT_EQ(stream.getVideoHeight(), 0);
    EXPECT_EQ(stream.getMaxFramerate(), 0);
    EXPECT_FALSE(stream.isLive());
    EXPECT_EQ(stream.getIp(), "");
    EXPECT_EQ(stream.getServerGroup(), "");
    EXPECT_EQ(stream.getStreamInfo(), R"({"aid":5,"vid":7})");
}

TEST(Stream, ReadsEveryMember)
{
    Stream stream;
    stream.setStreamInfo(
        R"({"aid":1,"vid":2,"session_id":"s","width":640,"height":360,"start_bitrate":310,"max_bitrate":800,)"
        R"("avg_bitrate":350,"target_bitrate":420,"min_bitrate":150,"max_framerate":25,"video_type":4,)"
        R"("content_type":1,"live":true,"ip":"10.0.0.1","server_group":"g","video_codec_code":5,)"
        R"("audio_codec_code":6,"video_hide":true})");
    EXPECT_EQ(stream.getSessionId(), "s");
    EXPECT_EQ(stream.getVideoWidth(), 640);
    EXPECT_EQ(stream.getVideoHeight(), 360);
    EXPECT_EQ(stream.getStartBitrate(), 310);
    EXPECT_EQ(stream.getMaxBitrate(), 800);
    EXPECT_EQ(stream.getAvgBitrate(), 350);
    EXPECT_EQ(stream.getTargetBitrate(), 420);
    EXPECT_EQ(stream.getMinBitrate(), 150);
    EXPECT_EQ(stream.getMaxFramerate(), 25);
    EXPECT_EQ(stream.getVideoType(), 4);
    EXPECT_EQ(stream.getContentType(), 1);
    EXPECT_TRUE(stream.isLive());
    EXPECT_EQ(stream.getIp(), "10.0.0.1");
    EXPECT_EQ(stream.getServerGroup(), "g");
    EXPECT_EQ(stream.getVideoCodecCode(), 5);
    EXPECT_EQ(stream.getAudioCodecCode(), 6);
    EXPECT_TRUE(stream.getVideoHide());
}

TEST(Stream, FreshStreamHoldsTheDefaults)
{
    const Stream a;
    EXPECT_EQ(a.getVideoWidth(), 160);
    EXPECT_EQ(a.getVideoHeight(), 90);
    EXPECT_EQ(a.getStartBitrate(), 300);
    EXPECT_EQ(a.getMaxBitrate(), 500);
    EXPECT_EQ(a.getAvgBitrate(), 400);
    EXPECT_EQ(a.getTargetBitrate(), 400);
    EXPECT_EQ(a.getMinBitrate(), 200);
    EXPECT_EQ(a.getMaxFramerate(), 15);
    EXPECT_EQ(a.getVideoType(), 3);
    EXPECT_EQ(a.getContentType(), 2);
    EXPECT_EQ(a.getVideoCodecCode(), 1);
    EXPECT_EQ(a.getAudioCodecCode(), 2);
    EXPECT_EQ(a.getServerGroup(), "zorvi");
    EXPECT_EQ(a.getStreamId(), "");
    EXPECT_TRUE(a == Stream());
}

TEST(Stream, TextThatIsNotJsonChangesOnlyTheStoredText)
{
    Stream stream;
    stream.setStreamInfo(R"({"aid":5,"vid":7,"width":640})");
    stream.setStreamInfo("{broken");
    EXPECT_EQ(stream.getStreamInfo(), "{broken");
    EXPECT_EQ(stream.getStreamId(), "5_7");
    EXPECT_EQ(stream.getVideoWidth(), 640);
}

TEST(Stream, GetJsonCarriesTheUserPartAndTheStreamInfo)
{
    Stream stream;
    stream.setSession_id("s1");
    stream.setRoom_sdk_id("r1");
    stream.setStreamInfo(R"({"aid":5,"vid":7})");
    EXPECT_EQ(stream.getJson(), goldenText("stream_getjson.json"));
}

Stream streamOf(int role, const std::string &info, const std::string &sessionId = "s")
{
    User owner;
    owner.setRole(role);
    owner.setSession_id(sessionId);
    Stream stream(owner);
    stream.setStreamInfo(info);
    return stream;
}

TEST(Stream, OrdersByOwnerRoleThenStreamIdThenSession)
{
    const Stream teacher = streamOf(1, R"({"aid":9,"vid":9})");
    const Stream assistant = streamOf(3, R"({"aid":1,"vid":1})");
    const Stream student = streamOf(2, R"({"aid":1,"vid":1})");
    const Stream other = streamOf(7, R"({"aid":2,"vid":2})");
    EXPECT_LT(teacher, assistant);
    EXPECT_LT(assistant, student);
    EXPECT_LT(student, other); // same rank: by stream id
    EXPECT_FALSE(other < student);

    const Stream sameIdA = streamOf(2, R"({"aid":1,"vid":1})", "a");
    const Stream sameIdB = streamOf(2, R"({"aid":1,"vid":1})", "b");
    EXPECT_LT(sameIdA, sameIdB);
    std::set<Stream> sorted {other, sameIdB, student, teacher, sameIdA, assistant};
    EXPECT_EQ(sorted.size(), 6u);
    EXPECT_EQ(sorted.begin()->role(), 1);
}

struct WrongKindCase
{
    const char *name;
    std::string info;
    std::function<bool(const Stream &)> check;
};

void PrintTo(const WrongKindCase &c, std::ostream *os)
{
    *os << c.name;
}

class StreamWrongKind : public testing::TestWithParam<WrongKindCase>
{
};

// Server text whose members have kinds the conversions refuse reads them as
// missing; members after the refused one are still read.
TEST_P(StreamWrongKind, ReadsTheMemberAsMissing)
{
    Stream stream;
    ASSERT_NO_THROW(stream.setStreamInfo(GetParam().info));
    EXPECT_TRUE(GetParam().check(stream));
}

INSTANTIATE_TEST_SUITE_P(Table, StreamWrongKind,
                         testing::Values(WrongKindCase {"TextWidth", R"({"width":"640","height":90})",
                                                        [](const Stream &s) {
                                                            return s.getVideoWidth() == 0 && s.getVideoHeight() == 90;
                                                        }},
                                         WrongKindCase {"NegativeVid", R"({"aid":5,"vid":-1,"live":true})",
                                                        [](const Stream &s) {
                                                            return s.getVid() == 0 && s.getStreamId() == "5_-1"
                                                                && s.isLive();
                                                        }},
                                         WrongKindCase {"ObjectIp", R"({"ip":{"a":1},"server_group":"g"})",
                                                        [](const Stream &s) {
                                                            return s.getIp().empty() && s.getServerGroup() == "g";
                                                        }},
                                         WrongKindCase {"HugeAid", R"({"aid":5000000000,"vid":1})",
                                                        [](const Stream &s) {
                                                            return s.getAid() == 0 && s.getStreamId() == "0_1";
                                                        }},
                                         WrongKindCase {"ArrayLive", R"({"live":[true],"video_hide":1})",
                                                        [](const Stream &s) {
                                                            return !s.isLive() && s.getVideoHide();
                                                        }},
                                         WrongKindCase {"NegativeContentType", R"({"content_type":-2})",
                                                        [](const Stream &s) {
                                                            return s.getContentType() == 0;
                                                        }},
                                         WrongKindCase {"NumberAsIpText", R"({"ip":7})",
                                                        [](const Stream &s) {
                                                            return s.getIp() == "7";
                                                        }},
                                         WrongKindCase {"NotAnObject", R"([1,2])",
                                                        [](const Stream &s) {
                                                            return s.getStreamId() == "0_0" && s.getVideoWidth() == 0;
                                                        }}),
                         [](const testing::TestParamInfo<WrongKindCase> &info) { return info.param.name; });

TEST(DerivedRecords, AssigningAUserReplacesOnlyTheUserPart)
{
    Chat chat;
    chat.setMessage("hi");
    User sender;
    sender.setSession_id("s1");
    chat = sender;
    EXPECT_EQ(chat.getSession_id(), "s1");
    EXPECT_EQ(chat.getMessage(), "hi");

    Rpc rpc(sender);
    rpc.setType(1LL << 40);
    Rpc movedRpc(std::move(rpc));
    EXPECT_EQ(movedRpc.getType(), 1LL << 40);
    EXPECT_EQ(movedRpc.getSession_id(), "s1");

    Stream stream;
    stream.setStreamInfo(R"({"aid":1,"vid":2})");
    Stream copy;
    copy = stream;
    stream = sender;
    EXPECT_EQ(stream.getStreamId(), "1_2");
    Stream moved;
    moved = std::move(copy);
    EXPECT_EQ(moved.getStreamId(), "1_2");
}

TEST(LogAndNum, DefaultsAndConstructors)
{
    const Log line("text");
    EXPECT_EQ(line.getLog(), "text");
    EXPECT_EQ(line.getCode() + line.getLevel() + line.getLength(), 0);
    Log full("x", 1, 2, 3);
    Log copy(full);
    full.setCode(9);
    EXPECT_EQ(copy.getCode(), 1);
    EXPECT_EQ(copy.getLevel(), 2);
    EXPECT_EQ(copy.getLength(), 3);
    EXPECT_EQ(Num().getValue(), 0);
}

} // namespace
