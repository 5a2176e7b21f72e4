#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What travels over the link to the media relay: JSON control texts named by
// "op", and binary frames of a 16-byte little-endian header (uint32 uid,
// uint16 width, uint16 height, uint64 capture ms) followed by exactly
// width x height x 3 / 2 bytes of I420 (even sizes, at most 1920 x 1080), or,
// with width and height 0, one 20 ms block of 16 kHz mono signed 16-bit PCM.
namespace mediarelay {

constexpr size_t kHeaderBytes = 16;
constexpr int kMaxWidth = 1920;
constexpr int kMaxHeight = 1080;
constexpr size_t kAudioBytes = 640;
constexpr size_t kMaxFrameBytes = kHeaderBytes + size_t(kMaxWidth) * kMaxHeight * 3 / 2;

struct FrameHeader
{
    uint32_t uid = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint64_t captureMs = 0;
};

// A received binary message; the payload points into the message.
struct Frame
{
    enum Kind { Invalid, Video, Audio };
    Kind kind = Invalid;
    FrameHeader header;
    const uint8_t *payload = nullptr;
    size_t payloadBytes = 0;
};

// Reads the header after checking the message's length against it: a video
// frame's payload is exactly its I420 size, an audio frame's exactly one
// block; anything else is Invalid and nothing of it is read further.
Frame readFrame(const uint8_t *message, size_t size);

// Whether pictures of this size can travel.
bool isSendableVideoSize(int width, int height);

// Writes the header into the first kHeaderBytes of out.
void writeHeader(const FrameHeader &header, uint8_t *out);

// One control message from the relay.
struct Event
{
    enum Type {
        Invalid, // not JSON, not an object, an unknown op or a member missing or mistyped
        Joined, // channel, uid
        JoinFailed, // code
        RenewFailed, // code
        UserJoined, // uid
        UserOffline, // uid
        TokenWillExpire,
        TokenExpired,
        Pong, // sentMs, dropped
    };
    Type type = Invalid;
    std::string channel;
    uint32_t uid = 0;
    int code = 0;
    int64_t sentMs = 0;
    int64_t dropped = 0;
};

// Texts longer than this are not read.
constexpr size_t kMaxControlBytes = 64 * 1024;

Event readEvent(const std::string &text);

// Control messages to the relay.
std::string joinText(const std::string &channel, uint32_t uid, const std::string &token);
std::string leaveText();
std::string renewTokenText(const std::string &token);
std::string pingText(int64_t sentMs);

} // namespace mediarelay
