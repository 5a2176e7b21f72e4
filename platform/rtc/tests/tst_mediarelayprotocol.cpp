/*
 * Checks the mediarelay wire format in both directions. Binary frames are built with writeHeader
 * and read back by readFrame, events reach readEvent as literal JSON, and the outgoing control
 * texts are parsed by JsonCpp, so that escaping is judged by a general parser. Two tables drive
 * the parameterised suites, and the plain tests beside them cover what a row cannot express, such
 * as a null pointer, the byte order or an overlong text. No state passes from one test to another.
 */
#include "mediarelayprotocol.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <vector>

using namespace mediarelay;

namespace {

// A payload of 0 gives a bare header. The filler is not zero, so payload bytes differ from an
// untouched buffer.
std::vector<uint8_t> message(FrameHeader header, size_t payload)
{
    std::vector<uint8_t> bytes(kHeaderBytes + payload, 0x5A);
    writeHeader(header, bytes.data());
    return bytes;
}

// A parse failure is recorded with the offending text but does not end the test: ASSERT cannot be
// used in a function that returns a value.
Json::Value parsed(const std::string &text)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string error;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &error)) << text;
    return root;
}

struct FrameCase
{
    const char *what;
    int width;
    int height;
    long payloadDelta; // bytes beyond (or short of) what the header asks for
    Frame::Kind expected;
};

class FrameReading : public testing::TestWithParam<FrameCase>
{
};

} // namespace

TEST_P(FrameReading, PayloadMustMatchTheHeaderExactly)
{
    const FrameCase c = GetParam();
    // Both sides 0 mean audio with its fixed payload; otherwise a picture takes one and a half
    // bytes a pixel. 640 x 480 asks for 460800 bytes, so a payloadDelta of -1 sends 460799.
    const size_t wanted = c.width == 0 && c.height == 0 ? kAudioBytes : size_t(c.width) * size_t(c.height) * 3 / 2;
    const std::vector<uint8_t> bytes
        = message({77, uint16_t(c.width), uint16_t(c.height), 1234567890123ULL}, size_t(long(wanted) + c.payloadDelta));
    const Frame frame = readFrame(bytes.data(), bytes.size());
    ASSERT_EQ(frame.kind, c.expected) << c.what;
    // A refused frame promises no payload pointer, and its header is left unchecked here.
    if (c.expected == Frame::Invalid) {
        EXPECT_EQ(frame.payload, nullptr);
        return;
    }
    EXPECT_EQ(frame.header.uid, 77u);
    EXPECT_EQ(frame.header.width, c.width);
    EXPECT_EQ(frame.header.height, c.height);
    // This time needs more than 32 bits, so a field cut to that width would show.
    EXPECT_EQ(frame.header.captureMs, 1234567890123ULL);
    // The payload points into the caller's buffer, so a frame must not be used after the message
    // it was read from is gone.
    EXPECT_EQ(frame.payload, bytes.data() + kHeaderBytes);
    EXPECT_EQ(frame.payloadBytes, wanted);
}

// The rows with refused dimensions still carry the payload those dimensions ask for, so a wrong
// length is not the cause: 641 x 480 comes with its 461520 bytes. 1922 and 1082 are the next even
// numbers after the largest accepted sides. With just one side 0 the wanted payload is empty, and
// the frame counts as neither audio nor video.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameReading,
    testing::Values(
        FrameCase {"640x480", 640, 480, 0, Frame::Video}, FrameCase {"2x2", 2, 2, 0, Frame::Video},
        FrameCase {"largest", 1920, 1080, 0, Frame::Video}, FrameCase {"one byte short", 640, 480, -1, Frame::Invalid},
        FrameCase {"one byte over", 640, 480, 1, Frame::Invalid}, FrameCase {"odd width", 641, 480, 0, Frame::Invalid},
        FrameCase {"odd height", 640, 479, 0, Frame::Invalid}, FrameCase {"too wide", 1922, 2, 0, Frame::Invalid},
        FrameCase {"too tall", 2, 1082, 0, Frame::Invalid}, FrameCase {"no height", 640, 0, 0, Frame::Invalid},
        FrameCase {"no width", 0, 480, 0, Frame::Invalid}, FrameCase {"audio", 0, 0, 0, Frame::Audio},
        FrameCase {"audio short", 0, 0, -1, Frame::Invalid}, FrameCase {"audio long", 0, 0, 2, Frame::Invalid}));

TEST(FrameReading, ShortMessagesAreNotReadAtAll)
{
    const std::vector<uint8_t> header = message({1, 0, 0, 0}, 0);
    // The buffer holds a whole header each time; only the size passed in is too small, so the
    // reader has to go by that size.
    for (size_t size = 0; size < kHeaderBytes; ++size)
        EXPECT_EQ(readFrame(header.data(), size).kind, Frame::Invalid) << size;
    EXPECT_EQ(readFrame(nullptr, 100).kind, Frame::Invalid);
    EXPECT_EQ(readFrame(header.data(), header.size()).kind, Frame::Invalid); // header alone
}

TEST(FrameReading, HeaderIsLittleEndian)
{
    uint8_t bytes[kHeaderBytes];
    // Each byte of the four fields has a value of its own, so any swap within a field or between
    // fields shows.
    writeHeader({0x01020304, 0x0506, 0x0708, 0x1112131415161718ULL}, bytes);
    const uint8_t expected[kHeaderBytes] = {4, 3, 2, 1, 6, 5, 8, 7, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    for (size_t i = 0; i < kHeaderBytes; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;
}

namespace {

// Members that an op does not carry are expected as 0, and a refused text leaves both uid and code
// at 0.
struct EventCase
{
    const char *text;
    Event::Type type;
    uint32_t uid;
    int code;
};

class EventReading : public testing::TestWithParam<EventCase>
{
};

} // namespace

TEST_P(EventReading, KnownOpsWithTheirMembers)
{
    const EventCase c = GetParam();
    const Event event = readEvent(c.text);
    EXPECT_EQ(event.type, c.type) << c.text;
    EXPECT_EQ(event.uid, c.uid) << c.text;
    EXPECT_EQ(event.code, c.code) << c.text;
}

// 4294967295 is the largest uid that fits 32 bits; one more would wrap to 0 if it were merely
// cast. Numbers in quotes, fractions and negative values are refused, not converted. A member
// given twice spoils the text, while the unused channel of userOffline does no harm.
INSTANTIATE_TEST_SUITE_P(
    Events, EventReading,
    testing::Values(EventCase {R"({"op":"joined","channel":"R1","uid":900001})", Event::Joined, 900001, 0},
                    EventCase {R"({"op":"joinFailed","code":101})", Event::JoinFailed, 0, 101},
                    EventCase {R"({"op":"renewFailed","code":102})", Event::RenewFailed, 0, 102},
                    EventCase {R"({"op":"userJoined","uid":4294967295})", Event::UserJoined, 4294967295u, 0},
                    EventCase {R"({"op":"userOffline","uid":7,"channel":"R1"})", Event::UserOffline, 7, 0},
                    EventCase {R"({"op":"tokenWillExpire"})", Event::TokenWillExpire, 0, 0},
                    EventCase {R"({"op":"tokenExpired"})", Event::TokenExpired, 0, 0},
                    EventCase {R"({"op":"pong","t":12,"dropped":0})", Event::Pong, 0, 0},
                    EventCase {R"({"op":"joined","uid":7})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"joined","channel":"R1","uid":0})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"userJoined","uid":4294967296})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"userJoined","uid":-1})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"userJoined","uid":1.5})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"userJoined","uid":"7"})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"joinFailed","code":"101"})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"pong","t":12})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"pong","t":12,"dropped":-3})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"userJoined","uid":7,"uid":8})", Event::Invalid, 0, 0},
                    EventCase {R"({"op":"hello"})", Event::Invalid, 0, 0},
                    EventCase {R"({"uid":7})", Event::Invalid, 0, 0}, EventCase {R"(["joined"])", Event::Invalid, 0, 0},
                    EventCase {"not json", Event::Invalid, 0, 0}, EventCase {"", Event::Invalid, 0, 0}));

TEST(EventReading, OverlongTextIsNotParsed)
{
    // The text is well-formed JSON with a known op, and the padding alone already reaches
    // kMaxControlBytes, so this tests the length and not the syntax.
    const std::string padded = R"({"op":"tokenExpired","pad":")" + std::string(kMaxControlBytes, 'x') + "\"}";
    EXPECT_EQ(readEvent(padded).type, Event::Invalid);
}

TEST(EventReading, PongCarriesItsTimeAndDropCount)
{
    // 5000000000 does not fit 32 bits, so the time must be kept in a wider type all the way.
    const Event event = readEvent(R"({"op":"pong","t":5000000000,"dropped":17})");
    ASSERT_EQ(event.type, Event::Pong);
    EXPECT_EQ(event.sentMs, 5000000000LL);
    EXPECT_EQ(event.dropped, 17);
}

TEST(ControlTexts, AreJsonObjectsTheRelayReads)
{
    // The quotes and the backslash would break a text put together without escaping, and
    // 4000000000 is beyond a signed 32-bit integer.
    const Json::Value join = parsed(joinText("R\"1\\", 4000000000u, "tok\"en"));
    EXPECT_EQ(join["op"].asString(), "join");
    EXPECT_EQ(join["channel"].asString(), "R\"1\\");
    EXPECT_EQ(join["uid"].asUInt(), 4000000000u);
    EXPECT_EQ(join["token"].asString(), "tok\"en");
    EXPECT_EQ(parsed(leaveText())["op"].asString(), "leave");
    const Json::Value renew = parsed(renewTokenText("t2"));
    EXPECT_EQ(renew["op"].asString(), "renewToken");
    EXPECT_EQ(renew["token"].asString(), "t2");
    const Json::Value ping = parsed(pingText(123456));
    EXPECT_EQ(ping["op"].asString(), "ping");
    EXPECT_EQ(ping["t"].asInt64(), 123456);
}
