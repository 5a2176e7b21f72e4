/*
 * Turns a received datagram into a MediaPacket and a MediaPacket back into bytes. Reading works
 * inward: readMediaPacket makes the header's length agree exactly with the datagram, then hands
 * the body to the reader for its kind, which checks the fields. Writing appends header and body in
 * one pass and fills in the length last. No state is kept between calls, so the two directions
 * agree only because they use the same field order and widths.
 */
#include "mediapacket.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kMarker = 'Z';
constexpr size_t kHelloFieldsBytes = 4;
constexpr size_t kAudioFieldsBytes = 6;
constexpr size_t kPingBodyBytes = 8;

uint16_t read16(const uint8_t *p)
{
    // The bytes widen to int before the shift, so no high bits are lost: 0x12, 0x34 gives 0x1234.
    return uint16_t((p[0] << 8) | p[1]);
}

uint32_t read32(const uint8_t *p)
{
    // Each byte is cast first because a plain int shifted by 24 would push a top bit of 0x80 or
    // more into the sign.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t read64(const uint8_t *p)
{
    return (uint64_t(read32(p)) << 32) | read32(p + 4);
}

void put16(std::vector<uint8_t> &out, uint32_t value)
{
    // Only the low 16 bits of value go out, high byte first; anything above them is dropped
    // silently.
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(std::vector<uint8_t> &out, uint32_t value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

bool isKnownKind(uint8_t kind)
{
    // Relies on the kinds being numbered without gaps from Hello to Bye; a kind added beyond Bye
    // needs this range widened.
    return kind >= uint8_t(MediaPacketKind::Hello) && kind <= uint8_t(MediaPacketKind::Bye);
}

// The largest body each kind may carry.
size_t maxBodyBytes(MediaPacketKind kind)
{
    switch (kind) {
    case MediaPacketKind::Hello:
        return kHelloFieldsBytes + kMaxMediaUserDataBytes;
    case MediaPacketKind::Video:
        return kMediaVideoFieldsBytes + kMediaFragmentBytes;
    case MediaPacketKind::Audio:
        return kAudioFieldsBytes + 2 * kMaxMediaAudioSamples;
    case MediaPacketKind::Ping:
        return kPingBodyBytes;
    case MediaPacketKind::Ack:
    case MediaPacketKind::Bye:
        // With a limit of 0, an Ack or Bye that announces even one body byte is refused as
        // Oversized.
        break;
    }
    return 0;
}

MediaPacketError readHello(const uint8_t *body, size_t bodyBytes, MediaPacket &out)
{
    if (bodyBytes < kHelloFieldsBytes)
        return MediaPacketError::Cut;
    const uint8_t role = body[0];
    // The raw byte is checked before the cast, so out.role never holds a value outside the enum.
    if (role != uint8_t(MediaRole::Publish) && role != uint8_t(MediaRole::Play))
        return MediaPacketError::BadValue;
    out.role = MediaRole(role);
    out.mediaType = body[1];
    if (out.mediaType < 1 || out.mediaType > 3)
        return MediaPacketError::BadValue;
    const size_t userBytes = read16(body + 2);
    if (userBytes > kMaxMediaUserDataBytes)
        return MediaPacketError::Oversized;
    // User data must fill the rest of the body exactly: a length of 10 needs a 14-byte body, where
    // 13 is Cut and 15 is BadValue.
    if (kHelloFieldsBytes + userBytes > bodyBytes)
        return MediaPacketError::Cut;
    if (kHelloFieldsBytes + userBytes < bodyBytes)
        return MediaPacketError::BadValue;
    // The explicit length keeps zero bytes inside the user data.
    out.userData.assign(reinterpret_cast<const char *>(body + kHelloFieldsBytes), userBytes);
    return MediaPacketError::None;
}

MediaPacketError readVideo(const uint8_t *body, size_t bodyBytes, MediaPacket &out)
{
    // Equality is refused too, since a piece needs at least one byte.
    if (bodyBytes <= kMediaVideoFieldsBytes)
        return MediaPacketError::Cut;
    out.frameNumber = read32(body);
    out.width = read16(body + 4);
    out.height = read16(body + 6);
    out.offset = read32(body + 8);
    out.piece = body + kMediaVideoFieldsBytes;
    out.pieceBytes = bodyBytes - kMediaVideoFieldsBytes;
    // A 176 x 144 frame has 38016 bytes, so its last piece starts at 37200 and must hold exactly
    // 816. The test for an offset beyond the frame comes before the subtraction, which would
    // otherwise wrap around.
    const size_t frameBytes = mediaFrameBytes(out.width, out.height);
    // Pieces start on whole fragments and fill them, but for the last one.
    if (frameBytes == 0 || out.offset >= frameBytes || out.offset % kMediaFragmentBytes != 0
        || out.pieceBytes != std::min(kMediaFragmentBytes, frameBytes - out.offset))
        return MediaPacketError::BadValue;
    return MediaPacketError::None;
}

MediaPacketError readAudio(const uint8_t *body, size_t bodyBytes, MediaPacket &out)
{
    if (bodyBytes < kAudioFieldsBytes)
        return MediaPacketError::Cut;
    out.sequenceStart = read32(body);
    out.sampleCount = read16(body + 4);
    // Bounds the count before the loop below writes into the fixed samples array.
    if (out.sampleCount < 1 || out.sampleCount > kMaxMediaAudioSamples)
        return MediaPacketError::BadValue;
    const size_t soundBytes = 2 * out.sampleCount;
    if (kAudioFieldsBytes + soundBytes > bodyBytes)
        return MediaPacketError::Cut;
    if (kAudioFieldsBytes + soundBytes < bodyBytes)
        return MediaPacketError::BadValue;
    // Samples are rebuilt one by one because their wire order need not be the machine's.
    for (size_t i = 0; i < out.sampleCount; ++i)
        out.samples[i] = int16_t(read16(body + kAudioFieldsBytes + 2 * i));
    return MediaPacketError::None;
}

} // namespace

const char *mediaPacketErrorText(MediaPacketError error)
{
    switch (error) {
    case MediaPacketError::None:
        return "no error";
    case MediaPacketError::Short:
        return "short";
    case MediaPacketError::Cut:
        return "cut";
    case MediaPacketError::Oversized:
        return "oversized";
    case MediaPacketError::UnknownKind:
        return "unknown kind";
    case MediaPacketError::BadValue:
        return "bad value";
    }
    // Reached only by a value that is no enumerator, such as one cast from a number.
    return "unknown error";
}

size_t mediaFrameBytes(int width, int height)
{
    if (width < 2 || height < 2 || width > kMaxMediaVideoWidth || height > kMaxMediaVideoHeight || width % 2 != 0
        || height % 2 != 0)
        return 0;
    // One full plane and two of a quarter size make 3/2 bytes per pixel; even sides keep the
    // division exact. The largest picture takes 3110400 bytes.
    return size_t(width) * size_t(height) * 3 / 2;
}

MediaPacketError readMediaPacket(const uint8_t *data, size_t size, MediaPacket &out)
{
    if (size > kMaxMediaPacketBytes)
        return MediaPacketError::Oversized;
    if (!data || size < kMediaHeaderBytes)
        return MediaPacketError::Short;
    if (data[0] != kMarker || !isKnownKind(data[1]))
        return MediaPacketError::UnknownKind;
    out.kind = MediaPacketKind(data[1]);
    const size_t bodyBytes = read16(data + 2);
    out.vid = read32(data + 4);
    out.aid = read32(data + 8);
    out.sequence = read32(data + 12);
    // Comes before the comparison with size, so an impossible length is Oversized even when the
    // datagram is also too short for it.
    if (bodyBytes > maxBodyBytes(out.kind))
        return MediaPacketError::Oversized;
    if (kMediaHeaderBytes + bodyBytes > size)
        return MediaPacketError::Cut;
    // Past this check bodyBytes is exactly what follows the header, which the body readers rely on
    // to stay inside the datagram.
    if (kMediaHeaderBytes + bodyBytes < size)
        return MediaPacketError::BadValue;
    const uint8_t *body = data + kMediaHeaderBytes;
    // The kind's limit already refused more than 8 bytes, so read64 gets exactly the 8 it needs.
    if (out.kind == MediaPacketKind::Ping && bodyBytes < kPingBodyBytes)
        return MediaPacketError::Cut;
    switch (out.kind) {
    case MediaPacketKind::Hello:
        return readHello(body, bodyBytes, out);
    case MediaPacketKind::Video:
        return readVideo(body, bodyBytes, out);
    case MediaPacketKind::Audio:
        return readAudio(body, bodyBytes, out);
    case MediaPacketKind::Ping:
        out.clockUs = read64(body);
        return MediaPacketError::None;
    case MediaPacketKind::Ack:
    case MediaPacketKind::Bye:
        return MediaPacketError::None;
    }
    return MediaPacketError::UnknownKind;
}

void writeMediaPacket(const MediaPacket &packet, std::vector<uint8_t> &out)
{
    // The buffer must start empty, because the length is later written at fixed positions 2 and 3.
    out.clear();
    out.push_back(kMarker);
    out.push_back(uint8_t(packet.kind));
    put16(out, 0); // body length, set below
    put32(out, packet.vid);
    put32(out, packet.aid);
    put32(out, packet.sequence);
    switch (packet.kind) {
    case MediaPacketKind::Hello:
        out.push_back(uint8_t(packet.role));
        out.push_back(packet.mediaType);
        put16(out, uint32_t(packet.userData.size()));
        out.insert(out.end(), packet.userData.begin(), packet.userData.end());
        break;
    case MediaPacketKind::Video:
        put32(out, packet.frameNumber);
        put16(out, uint32_t(packet.width));
        put16(out, uint32_t(packet.height));
        put32(out, packet.offset);
        // Without a piece only the fields are written, a packet that readVideo answers with Cut.
        if (packet.piece)
            out.insert(out.end(), packet.piece, packet.piece + packet.pieceBytes);
        break;
    case MediaPacketKind::Audio: {
        // Capped so that the count written and the loop both stay within the samples array.
        const size_t count = std::min(packet.sampleCount, kMaxMediaAudioSamples);
        put32(out, packet.sequenceStart);
        put16(out, uint32_t(count));
        for (size_t i = 0; i < count; ++i)
            put16(out, uint16_t(packet.samples[i]));
        break;
    }
    case MediaPacketKind::Ping:
        put32(out, uint32_t(packet.clockUs >> 32));
        put32(out, uint32_t(packet.clockUs));
        break;
    case MediaPacketKind::Ack:
    case MediaPacketKind::Bye:
        break;
    }
    // Everything after the header counts as body: 320 samples make 6 + 640 = 646 bytes, written as
    // 0x02, 0x86.
    const size_t bodyBytes = out.size() - kMediaHeaderBytes;
    out[2] = uint8_t(bodyBytes >> 8);
    out[3] = uint8_t(bodyBytes);
}
