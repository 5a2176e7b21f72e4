/*
 * Checks that media packets survive a trip through their byte form, that malformed bytes are
 * refused with a particular error, and that pictures are rebuilt from their pieces. Packets built
 * by hand go through written() to bytes and through readExact() back to a packet; the refusal
 * table instead damages good bytes or lays them out by hand. Video packets hold a bare pointer
 * into the picture they were cut from, so that picture has to stay alive and unmoved for as long
 * as they are used.
 */
#include "mediapacket.h"
#include "videoframeassembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

std::vector<uint8_t> written(const MediaPacket &packet)
{
    std::vector<uint8_t> bytes;
    writeMediaPacket(packet, bytes);
    return bytes;
}

// The offset must not go past the picture's end: the subtraction below is unsigned and would wrap
// to a huge count. No pixels are copied; the packet borrows from the picture.
MediaPacket videoPiece(uint32_t frame, int width, int height, uint32_t offset, const std::vector<uint8_t> &picture)
{
    MediaPacket p;
    p.kind = MediaPacketKind::Video;
    p.frameNumber = frame;
    p.width = width;
    p.height = height;
    p.offset = offset;
    p.piece = picture.data() + offset;
    // A full piece everywhere but at the end, where only what is left of the picture is taken.
    p.pieceBytes = std::min(kMediaFragmentBytes, picture.size() - offset);
    return p;
}

// Reads bytes from a heap block of exactly their size, so AddressSanitizer
// sees any read past the end.
MediaPacketError readExact(const std::vector<uint8_t> &bytes, MediaPacket &out)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return readMediaPacket(exact.get(), bytes.size(), out);
}

TEST(MediaPacket, EveryKindReadsBackAsWritten)
{
    MediaPacket hello;
    hello.kind = MediaPacketKind::Hello;
    hello.vid = 7;
    hello.aid = 8;
    // All 32 bits set, so a field narrowed or sign-extended on the way would not compare equal.
    hello.sequence = 0xFFFFFFFF;
    hello.role = MediaRole::Play;
    hello.mediaType = 3;
    hello.userData = "{\"room\":\"r\"}";
    MediaPacket out;
    ASSERT_EQ(readExact(written(hello), out), MediaPacketError::None);
    EXPECT_EQ(out.kind, MediaPacketKind::Hello);
    EXPECT_EQ(out.vid, 7u);
    EXPECT_EQ(out.aid, 8u);
    EXPECT_EQ(out.sequence, 0xFFFFFFFFu);
    EXPECT_EQ(out.role, MediaRole::Play);
    EXPECT_EQ(out.userData, hello.userData);

    std::vector<uint8_t> picture(mediaFrameBytes(64, 48));
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(i);
    const MediaPacket last = videoPiece(5, 64, 48, 3 * kMediaFragmentBytes, picture);
    // Kept in a named vector and read directly: the piece read back is a bare pointer, and
    // readExact frees its block before returning, so the comparison below could not rely on it.
    const std::vector<uint8_t> lastBytes = written(last);
    ASSERT_EQ(readMediaPacket(lastBytes.data(), lastBytes.size(), out), MediaPacketError::None);
    EXPECT_EQ(out.pieceBytes, picture.size() - 3 * kMediaFragmentBytes);
    EXPECT_TRUE(std::equal(out.piece, out.piece + out.pieceBytes, picture.begin() + 3 * kMediaFragmentBytes));

    MediaPacket ping;
    ping.kind = MediaPacketKind::Ping;
    // Eight different bytes, so a swapped byte order or a lost upper half shows.
    ping.clockUs = 0x0123456789ABCDEFull;
    ASSERT_EQ(readExact(written(ping), out), MediaPacketError::None);
    EXPECT_EQ(out.clockUs, ping.clockUs);

    // The smallest count, an odd one and the largest allowed. Samples climb by 997 from -32768,
    // turn positive at sample 33 (133) and wrap to negative again at sample 66, so both signs and
    // both bytes of a sample are exercised.
    for (size_t count : {size_t(1), size_t(7), kMaxMediaAudioSamples}) {
        MediaPacket audio;
        audio.kind = MediaPacketKind::Audio;
        audio.sequenceStart = 0xFEDCBA98u;
        audio.sampleCount = count;
        for (size_t i = 0; i < count; ++i)
            audio.samples[i] = int16_t(i * 997 - 32768);
        const std::vector<uint8_t> bytes = written(audio);
        // Six bytes of start and count come before the samples, two bytes each: 7 samples make a
        // body of 20 bytes.
        EXPECT_EQ(bytes.size(), kMediaHeaderBytes + 6 + 2 * count);
        ASSERT_EQ(readExact(bytes, out), MediaPacketError::None);
        EXPECT_EQ(out.sequenceStart, audio.sequenceStart);
        // Must hold before the comparison below, which runs over count samples.
        ASSERT_EQ(out.sampleCount, count);
        EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.begin() + long(count), audio.samples.begin()));
    }
}

// One row of the refusal table. The name becomes the test's suffix, so gtest needs it unique and
// made of letters, digits or underscores.
struct BadPacket
{
    const char *name;
    std::vector<uint8_t> bytes;
    MediaPacketError error;
};

// The length is only what the header claims, high byte first (0x0141 becomes 0x01, 0x41); nothing
// ties it to the bytes that follow, which is how the table makes cut bodies. Three 32-bit values,
// 1, 2 and 3, fill the rest of the 16 bytes.
std::vector<uint8_t> header(uint8_t kind, uint16_t bodyLength)
{
    return {'Z', kind, uint8_t(bodyLength >> 8), uint8_t(bodyLength), 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
}

std::vector<uint8_t> withBody(std::vector<uint8_t> head, std::vector<uint8_t> body)
{
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

std::vector<BadPacket> badPackets()
{
    std::vector<uint8_t> picture(mediaFrameBytes(64, 48), 1);
    const std::vector<uint8_t> piece = written(videoPiece(1, 64, 48, 0, picture));
    // One byte is gone while the header still claims the full length.
    std::vector<uint8_t> cutPiece(piece.begin(), piece.end() - 1);
    std::vector<uint8_t> longPiece = written(videoPiece(1, 64, 48, 3 * kMediaFragmentBytes, picture));
    // The extra byte lies beyond the claimed length, yet the datagram stays within the size limit,
    // so BadValue is expected and not Oversized.
    longPiece.push_back(0);
    // One byte over the largest datagram, with a valid mark and kind, so that size is the reason
    // for refusal.
    std::vector<uint8_t> oversized(kMaxMediaPacketBytes + 1, 0);
    oversized[0] = 'Z';
    oversized[1] = uint8_t(MediaPacketKind::Video);
    std::vector<uint8_t> misplaced = written(videoPiece(1, 64, 48, kMediaFragmentBytes, picture));
    misplaced[16 + 11] = 1; // offset 1201: not on a piece's start
    std::vector<uint8_t> huge = written(videoPiece(1, 64, 48, 0, picture));
    huge[16 + 4] = 0x0F; // width 4096
    // Some rows have two things wrong and so pin the order of the checks. A Ping claiming 9 bytes
    // with none present is Oversized, not Cut: the kind's limit comes before the bytes are
    // counted. Likewise a Hello claiming 0xFFFF bytes of user data. For Audio, a count of 2 with
    // one sample present is Cut, while a count of 1 with a byte left over is BadValue.
    return {
        {"empty", {}, MediaPacketError::Short},
        {"fifteenBytes", std::vector<uint8_t>(15, 'Z'), MediaPacketError::Short},
        {"notOurs", withBody({'X', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}), MediaPacketError::UnknownKind},
        {"kindZero", header(0, 0), MediaPacketError::UnknownKind},
        {"kindSeven", header(7, 0), MediaPacketError::UnknownKind},
        {"oversizedDatagram", oversized, MediaPacketError::Oversized},
        {"bodyLongerThanKindAllows", header(uint8_t(MediaPacketKind::Ping), 9), MediaPacketError::Oversized},
        {"ackWithBody", withBody(header(uint8_t(MediaPacketKind::Ack), 1), {0}), MediaPacketError::Oversized},
        {"bodyCut", withBody(header(uint8_t(MediaPacketKind::Ping), 8), {1, 2, 3}), MediaPacketError::Cut},
        {"pieceCut", cutPiece, MediaPacketError::Cut},
        {"trailingBytes", longPiece, MediaPacketError::BadValue},
        {"audioNoCount", withBody(header(uint8_t(MediaPacketKind::Audio), 5), {7, 7, 7, 7, 0}), MediaPacketError::Cut},
        {"audioNoSamples", withBody(header(uint8_t(MediaPacketKind::Audio), 6), {7, 7, 7, 7, 0, 0}),
         MediaPacketError::BadValue},
        {"audioMoreThanAPiece", withBody(header(uint8_t(MediaPacketKind::Audio), 6), {7, 7, 7, 7, 0x01, 0x41}),
         MediaPacketError::BadValue},
        {"audioSamplesCut", withBody(header(uint8_t(MediaPacketKind::Audio), 8), {7, 7, 7, 7, 0, 2, 1, 2}),
         MediaPacketError::Cut},
        {"audioOddByte", withBody(header(uint8_t(MediaPacketKind::Audio), 9), {7, 7, 7, 7, 0, 1, 1, 2, 3}),
         MediaPacketError::BadValue},
        {"audioLongerThanAPiece", header(uint8_t(MediaPacketKind::Audio), 6 + 2 * kMaxMediaAudioSamples + 2),
         MediaPacketError::Oversized},
        {"helloUserDataCut", withBody(header(uint8_t(MediaPacketKind::Hello), 5), {1, 3, 0, 9, 'x'}),
         MediaPacketError::Cut},
        {"helloUserDataOversized", withBody(header(uint8_t(MediaPacketKind::Hello), 4), {1, 3, 0xFF, 0xFF}),
         MediaPacketError::Oversized},
        {"helloRoleUnknown", withBody(header(uint8_t(MediaPacketKind::Hello), 4), {9, 3, 0, 0}),
         MediaPacketError::BadValue},
        {"helloMediaTypeUnknown", withBody(header(uint8_t(MediaPacketKind::Hello), 4), {1, 4, 0, 0}),
         MediaPacketError::BadValue},
        {"videoFieldsOnly", withBody(header(uint8_t(MediaPacketKind::Video), 12), std::vector<uint8_t>(12, 0)),
         MediaPacketError::Cut},
        {"pieceOffPlace", misplaced, MediaPacketError::BadValue},
        {"pictureTooWide", huge, MediaPacketError::BadValue},
    };
}

class MediaPacketRefusal : public testing::TestWithParam<BadPacket>
{
};

TEST_P(MediaPacketRefusal, IsRefusedWithItsReason)
{
    MediaPacket out;
    EXPECT_EQ(readExact(GetParam().bytes, out), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Table, MediaPacketRefusal, testing::ValuesIn(badPackets()),
                         [](const testing::TestParamInfo<BadPacket> &info) { return info.param.name; });

// Index i holds the piece at i * kMediaFragmentBytes, so the test below can pick pieces by
// position. The packets point into the picture, which must outlive them.
std::vector<MediaPacket> piecesOf(uint32_t frame, int width, int height, const std::vector<uint8_t> &picture)
{
    std::vector<MediaPacket> pieces;
    for (size_t offset = 0; offset < picture.size(); offset += kMediaFragmentBytes)
        pieces.push_back(videoPiece(frame, width, height, uint32_t(offset), picture));
    return pieces;
}

// Pieces come out of order, twice, or not at all; a newer picture drops an
// unfinished one and late pieces of it are ignored.
TEST(VideoFrameAssembler, PutsPicturesTogetherFromPiecesInAnyOrder)
{
    std::vector<uint8_t> first(mediaFrameBytes(64, 48));
    std::vector<uint8_t> second(first.size());
    // At one position the two pictures never hold the same byte: they differ by 2i + 1, which is
    // odd and so never 0 modulo 256. A single byte of picture 1 left in picture 2 would fail the
    // comparison.
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = uint8_t(i * 3);
        second[i] = uint8_t(i * 5 + 1);
    }
    VideoFrameAssembler assembler;
    std::vector<MediaPacket> a = piecesOf(1, 64, 48, first);
    std::vector<MediaPacket> b = piecesOf(2, 64, 48, second);

    // Starts with the last piece, so nothing may depend on piece 0 coming first; the repeat of
    // piece 0 must not finish a picture either.
    EXPECT_FALSE(assembler.add(a[3]));
    EXPECT_FALSE(assembler.add(a[0]));
    EXPECT_FALSE(assembler.add(a[0]));
    // Picture 2 starts before 1 is whole: 1 is dropped.
    EXPECT_FALSE(assembler.add(b[1]));
    EXPECT_EQ(assembler.dropped(), 1u);
    // A late piece of the dropped picture must neither bring it back nor disturb picture 2, which
    // has one piece by now.
    EXPECT_FALSE(assembler.add(a[1]));
    EXPECT_FALSE(assembler.add(b[0]));
    EXPECT_FALSE(assembler.add(b[3]));
    // The fourth different piece of picture 2, after 1, 0 and 3, makes it whole, and only this
    // call returns true.
    EXPECT_TRUE(assembler.add(b[2]));
    EXPECT_EQ(assembler.frame(), second);
    EXPECT_EQ(assembler.width(), 64);
    // A repeat after the picture is whole must not announce it a second time.
    EXPECT_FALSE(assembler.add(b[2]));
}

} // namespace
