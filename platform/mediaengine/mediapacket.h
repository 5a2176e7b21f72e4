#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The datagrams the local engine exchanges with a media server. Every one
// starts with a 16-byte header, numbers in network byte order:
//   0 'Z'   1 kind   2 body length (u16)   4 vid (u32)   8 aid (u32)   12 sequence (u32)
// and the body follows, exactly body-length bytes:
//   Hello  role (u8: 1 publish, 2 play), media type (u8), user-data length (u16), user data
//   Ack    nothing: the server took the stream named by vid/aid
//   Video  frame number (u32), width (u16), height (u16), offset (u32), then one piece of the
//          frame (planar YUV 4:2:0): kMediaFragmentBytes, or what is left of the frame at offset
//   Audio  sequence start (u32), sample count (u16, 1 to kMaxMediaAudioSamples), then that many
//          samples of sound (signed 16-bit, 16 kHz mono)
//   Ping   sender's clock in microseconds (u64); a server sends it back as it came, or Bye when it
//          does not hold the stream
//   Bye    nothing: the sender leaves; from a server, it does not hold the stream (any more)
// A server relays Video and Audio of a publisher to the players of the same
// vid (pictures) or aid (sound). A publisher draws the sequence start at
// random when its sound's sequence begins at 0, so that a player tells a
// publisher that started again from a late piece.
enum class MediaPacketKind : uint8_t {
    Hello = 1,
    Ack = 2,
    Video = 3,
    Audio = 4,
    Ping = 5,
    Bye = 6,
};

enum class MediaRole : uint8_t {
    Publish = 1,
    Play = 2,
};

constexpr size_t kMediaHeaderBytes = 16;
constexpr size_t kMediaFragmentBytes = 1200;
constexpr size_t kMediaVideoFieldsBytes = 12;
constexpr size_t kMaxMediaUserDataBytes = 1024;
constexpr size_t kMaxMediaPacketBytes = kMediaHeaderBytes + kMediaVideoFieldsBytes + kMediaFragmentBytes;
// Sound travels uncompressed, at most 20 ms of it (16 kHz) in a packet.
constexpr size_t kMaxMediaAudioSamples = 320;
// Pictures travel up to 1920 x 1080 pixels, even sizes only.
constexpr int kMaxMediaVideoWidth = 1920;
constexpr int kMaxMediaVideoHeight = 1080;

struct MediaPacket
{
    MediaPacketKind kind = MediaPacketKind::Ping;
    uint32_t vid = 0;
    uint32_t aid = 0;
    uint32_t sequence = 0;
    // Hello
    MediaRole role = MediaRole::Publish;
    uint8_t mediaType = 0;
    std::string userData;
    // Video: the piece points into the received datagram.
    uint32_t frameNumber = 0;
    int width = 0;
    int height = 0;
    uint32_t offset = 0;
    const uint8_t *piece = nullptr;
    size_t pieceBytes = 0;
    // Audio: the first sampleCount samples hold the sound.
    uint32_t sequenceStart = 0;
    std::array<int16_t, kMaxMediaAudioSamples> samples;
    size_t sampleCount = 0;
    // Ping
    uint64_t clockUs = 0;
};

enum class MediaPacketError {
    None,
    Short, // shorter than a header
    Cut, // the body ends before its length says
    Oversized, // longer than any packet, or a body longer than its kind allows
    UnknownKind, // not a media packet, or a kind this engine does not know
    BadValue, // trailing bytes, or a field out of its range
};

// A short English text for logs.
const char *mediaPacketErrorText(MediaPacketError error);

// Reads one received datagram of size bytes, its full size even when a
// receiver kept only the first kMaxMediaPacketBytes + 1 (a larger one is
// refused unread). Never reads past data + size; on an error out is partly
// filled and must not be used.
MediaPacketError readMediaPacket(const uint8_t *data, size_t size, MediaPacket &out);

// Writes packet into out (replacing what was there); for Video, the piece's
// bytes are copied.
void writeMediaPacket(const MediaPacket &packet, std::vector<uint8_t> &out);

// The size of a picture of this size in planar YUV 4:2:0, or 0 when the size
// cannot travel.
size_t mediaFrameBytes(int width, int height);
