/*
 * Pins down how signalling bytes become frames and how frames wait to be sent. Expected bytes come
 * from a header helper written apart from SignalFrame, so a slip in the library's layout cannot
 * hide behind itself. The queue tests number their frames inside the data, which lets a result
 * show both order and intact content. The assembler and reader tests feed byte streams in awkward
 * pieces, and check what comes out as well as how much memory stays held.
 */
#include "signal/frameassembler.h"
#include "signal/framequeue.h"
#include "signal/signalframe.h"
#include "udp/messagereader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvi;

namespace {

// Writes the type byte, then the length with its lowest byte first: 258 is 0x0102 and gives 02 01
// 00 00. No range check is made, so tests can announce lengths that no real body has.
std::string header(uint8_t type, uint32_t length)
{
    std::string bytes(1, char(type));
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char((length >> shift) & 0xFF));
    return bytes;
}

TEST(SignalFrameTest, BuildsTypeLittleEndianLengthAndBody)
{
    // 258 sets two different length bytes, so a swapped byte order shows; the frame is 5 + 258 =
    // 263 bytes.
    const std::string frame = SignalFrame::build(MsgLogin, std::string(258, 'x'));
    ASSERT_EQ(frame.size(), 263u);
    // The explicit count of 5 is needed because the literal holds zero bytes, at which a plain
    // conversion would stop.
    EXPECT_EQ(frame.substr(0, 5), std::string("Q\x02\x01\x00\x00", 5));
    EXPECT_EQ(SignalFrame::build(MsgHeartbeat, ""), std::string("\xFC\0\0\0\0", 5));
}

TEST(SignalFrameTest, MessageTakesNoMoreBodyThanReceived)
{
    // The header promises 10 bytes and 3 follow: the length field keeps the announced 10 while the
    // body holds what came.
    const std::string bytes = header('f', 10) + "abc";
    const SignalMessage message = SignalMessage::fromBytes(bytes.data(), int(bytes.size()));
    EXPECT_EQ(message.type, 'f');
    EXPECT_EQ(message.length, 10);
    EXPECT_EQ(message.body, "abc");
    // As a signed 32-bit number this length is -1. The message comes back with type 0 and no body,
    // although the header named 'f'.
    const std::string negative = header('f', 0xFFFFFFFF) + "abc";
    const SignalMessage refused = SignalMessage::fromBytes(negative.data(), int(negative.size()));
    EXPECT_EQ(refused.type, 0);
    EXPECT_TRUE(refused.body.empty());
}

// Frames `sizes` long, each telling its number, queued in that order.
void queueNumbered(FrameQueue &queue, const std::vector<size_t> &sizes, int firstCode = 0)
{
    int code = firstCode;
    for (size_t size : sizes) {
        // The number leads the data and dots pad it to size, so codesOf() can match data to code.
        // A size must be at least the number's digit count, or resize() cuts the number off.
        std::string frame = std::to_string(code);
        frame.resize(size, '.');
        // A failed ASSERT leaves this helper but not the test that called it. The code is raised
        // after its text was made, so both carry the same number.
        ASSERT_TRUE(queue.push(frame.data(), int(frame.size()), code++, 1));
    }
}

std::vector<int> codesOf(const std::vector<FrameQueue::Entry> &entries)
{
    std::vector<int> codes;
    for (const FrameQueue::Entry &entry : entries) {
        codes.push_back(entry.code);
        // EXPECT rather than ASSERT, since the fatal macros return without a value and need a void
        // function.
        EXPECT_EQ(entry.data.substr(0, std::to_string(entry.code).size()), std::to_string(entry.code));
    }
    return codes;
}

struct TakeCase
{
    const char *name;
    std::vector<size_t> sizes;
    size_t takenFirst; // one at a time before the take
    size_t maxBytes;
    std::vector<int> taken;
    int left;
    // The default lets table rows leave this out; a row that sets it checks that old contents
    // neither survive nor use up the limit.
    size_t writtenBytes = 0; // of each frame the previous take held
};

// GoogleTest finds this by the argument's type and prints the name in failures instead of the raw
// fields.
void PrintTo(const TakeCase &takeCase, std::ostream *out)
{
    *out << takeCase.name;
}

class FrameQueueTake : public testing::TestWithParam<TakeCase>
{
};

// A take hands over, in order, the oldest frames that fit together, never
// one taken before, and leaves the rest waiting.
TEST_P(FrameQueueTake, TakesTheOldestThatFit)
{
    FrameQueue queue;
    queueNumbered(queue, GetParam().sizes);
    for (size_t i = 0; i < GetParam().takenFirst; ++i)
        ASSERT_TRUE(queue.takeFirst());
    // The vector starts with three stale entries, so "NothingWaits" passes only if the take
    // empties it. Stale 'w' data would also fail the number check in codesOf().
    std::vector<FrameQueue::Entry> taken(3); // what a previous take left in it goes
    for (FrameQueue::Entry &written : taken)
        written.data.assign(GetParam().writtenBytes, 'w');
    queue.takeUpTo(GetParam().maxBytes, taken);
    EXPECT_EQ(codesOf(taken), GetParam().taken);
    // Starts at a value no row expects, so a state() that wrote nothing would fail the check.
    int left = -1;
    queue.state(&left, nullptr);
    EXPECT_EQ(left, GetParam().left);
}

// The limit is inclusive and counts whole frames: with 75 allowed, 40 + 30 = 70 fits and the next
// 50 would not, while 40 + 35 = 75 just fits. After one frame is taken, 30 + 50 = 80 fills a limit
// of 80 and leaves the 5-byte frame waiting.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameQueueTake,
    testing::Values(TakeCase {"AllFit", {5, 5, 5}, 0, 100000, {0, 1, 2}, 0},
                    TakeCase {"AllLeftFitAfterOneWasTaken", {5, 5, 5}, 1, 100000, {1, 2}, 0},
                    TakeCase {"UpToTheLimit", {40, 30, 50}, 0, 75, {0, 1}, 1},
                    TakeCase {"ExactlyTheLimit", {40, 35, 50}, 0, 75, {0, 1}, 1},
                    TakeCase {"LimitAfterOneWasTaken", {40, 30, 50, 5}, 1, 80, {1, 2}, 1},
                    TakeCase {"NothingWaits", {}, 0, 100000, {}, 0},
                    TakeCase {"AllFitAfterLargeFramesWereWritten", {5, 1000, 5}, 0, 100000, {0, 1, 2}, 0, 1000},
                    TakeCase {"LimitAfterLargeFramesWereWritten", {1000, 1000, 5}, 1, 1000, {1}, 1, 1000}),
    [](const testing::TestParamInfo<TakeCase> &info) { return info.param.name; });

TEST(FrameQueueTest, FramesPutBackGoFirstInTheirOrder)
{
    FrameQueue queue;
    queueNumbered(queue, {10, 10, 10});
    std::vector<FrameQueue::Entry> taken;
    // Room for 20 bytes takes frames 0 and 1 and leaves 2 in the queue.
    queue.takeUpTo(20, taken);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    ASSERT_EQ(codesOf(taken), (std::vector<int> {0, 1}));
    // Frame 3 arrives while 0 and 1 are out. Appending the returned frames would give 2, 3, 0, 1,
    // so the order below proves they went to the front.
    queueNumbered(queue, {10}, 3);
    queue.putBack(std::move(taken));
    std::vector<FrameQueue::Entry> all;
    queue.takeUpTo(100000, all);
    EXPECT_EQ(codesOf(all), (std::vector<int> {0, 1, 2, 3}));
    EXPECT_TRUE(queue.empty());
}

struct Collected
{
    std::vector<std::string> frames;
    FrameAssembler::Deliver deliver()
    {
        // Copies the bytes, so the checks don't depend on the assembler's storage after the call.
        // The callback captures this object, which must outlive it.
        return [this](const char *frame, int length) {
            frames.emplace_back(frame, size_t(length));
        };
    }
};

TEST(FrameAssemblerTest, ChunksOfAnySizeGiveWholeFrames)
{
    // Three frames of 8, 5 and 10 bytes, 23 in all, with an empty body in the middle. Chunks of 7
    // make the second chunk end the first frame, carry the whole second and begin the third;
    // chunks of 1, 2 and 4 split headers.
    const std::string stream = header('a', 3) + "one" + header('c', 0) + header('f', 5) + "three";
    for (size_t chunk : {size_t(1), size_t(2), size_t(4), size_t(7), stream.size()}) {
        FrameAssembler assembler;
        Collected out;
        for (size_t at = 0; at < stream.size(); at += chunk)
            ASSERT_TRUE(assembler.feed(stream.data() + at, std::min(chunk, stream.size() - at), out.deliver()));
        ASSERT_EQ(out.frames.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(out.frames[0], header('a', 3) + "one");
        EXPECT_EQ(out.frames[1], header('c', 0));
        EXPECT_EQ(out.frames[2], header('f', 5) + "three");
    }
}

TEST(FrameAssemblerTest, LongestFrameIsTakenAndOneByteMoreRefused)
{
    FrameAssembler assembler;
    Collected out;
    const std::string longest = header('r', SignalFrame::maxBodySize) + std::string(SignalFrame::maxBodySize, 'b');
    ASSERT_TRUE(assembler.feed(longest.data(), longest.size(), out.deliver()));
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames.front().size(), size_t(SignalFrame::maxFrameSize));
    // Just the header is fed, so the refusal must come from the announced length without waiting
    // for a body.
    const std::string tooLong = header('r', SignalFrame::maxBodySize + 1);
    EXPECT_FALSE(assembler.feed(tooLong.data(), tooLong.size(), out.deliver()));
}

// A length near 2^31 once wrapped past the buffer when five was added to it.
TEST(FrameAssemblerTest, LengthsOutOfRangeEndTheStream)
{
    // 0x7FFFFFFB is the smallest length whose sum with the 5 header bytes reaches 2^31; the last
    // two values are negative when read as signed.
    for (uint32_t length : {0x7FFFFFFFu, 0x7FFFFFFBu, 0x80000000u, 0xFFFFFFFFu}) {
        FrameAssembler assembler;
        Collected out;
        const std::string bytes = header('f', length) + "xyz";
        EXPECT_FALSE(assembler.feed(bytes.data(), bytes.size(), out.deliver())) << length;
        EXPECT_TRUE(out.frames.empty());
    }
}

TEST(FrameAssemblerTest, ResetDropsAPartialFrame)
{
    FrameAssembler assembler;
    Collected out;
    // 3 of 10 body bytes have come. Without the reset the 6 bytes of the next frame would count as
    // body, making 9 of 10, and nothing would be delivered.
    const std::string partial = header('f', 10) + "abc";
    assembler.feed(partial.data(), partial.size(), out.deliver());
    assembler.reset();
    const std::string next = header('c', 1) + "7";
    assembler.feed(next.data(), next.size(), out.deliver());
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames.front(), next);
}

// A connection that has said nothing, or finished a large frame, must not
// hold a frame's worth of memory: a flood of such connections would.
TEST(FrameAssemblerTest, HoldsStorageOnlyWhileAFrameIsUnderWay)
{
    FrameAssembler assembler;
    EXPECT_EQ(assembler.heldBytes(), 0u);
    Collected out;
    const std::string large = header('r', 50000) + std::string(50000, 'b');
    // Header and 5 body bytes: the length 50000 is known now, yet little has arrived to store.
    ASSERT_TRUE(assembler.feed(large.data(), 10, out.deliver()));
    EXPECT_LE(assembler.heldBytes(), 32768u) << "grown as bytes came, not to the announced length";
    ASSERT_TRUE(assembler.feed(large.data() + 10, 19990, out.deliver()));
    ASSERT_TRUE(assembler.feed(large.data() + 20000, large.size() - 20000, out.deliver()));
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0], large);
    EXPECT_LE(assembler.heldBytes(), 4096u);
}

// Whole messages waiting to be read, as KCP's receive queue holds them.
struct WaitingMessages
{
    std::vector<std::string> messages;

    MessageReader::Peek peek()
    {
        return [this] {
            return messages.empty() ? -1 : int(messages.front().size());
        };
    }
    MessageReader::Take take()
    {
        // Removes the whole message even when the capacity is smaller, so the rest is lost, and
        // needs a message to be waiting. A reader must therefore peek first and offer room for the
        // full size.
        return [this](char *into, int capacity) {
            const std::string message = messages.front();
            messages.erase(messages.begin());
            const int count = std::min(capacity, int(message.size()));
            std::copy(message.data(), message.data() + count, into);
            return count;
        };
    }
};

TEST(MessageReaderTest, KeepsOnlyAMessageLargerThanThePieceAskedFor)
{
    MessageReader reader(100000);
    EXPECT_EQ(reader.heldBytes(), 0u);
    WaitingMessages waiting {{std::string(10, 's'), std::string(30000, 'L')}};
    const MessageReader::Peek peek = waiting.peek();
    const MessageReader::Take take = waiting.take();
    char piece[16384];
    // The 10 bytes fit the caller's piece, so nothing is left to hold. The 30000-byte message
    // needs at least two reads, and its remainder has to be kept between them.
    EXPECT_EQ(reader.read(piece, sizeof piece, peek, take), 10);
    EXPECT_EQ(reader.heldBytes(), 0u);
    std::string read;
    // Ends once the last message is used up and the peek reports -1.
    for (int got; (got = reader.read(piece, sizeof piece, peek, take)) > 0;)
        read.append(piece, size_t(got));
    EXPECT_EQ(read, std::string(30000, 'L'));
    EXPECT_EQ(reader.heldBytes(), 0u);
}

// A burst of small frames, each read header first, reuses one small buffer
// rather than taking and giving back one per message.
TEST(MessageReaderTest, KeepsASmallBufferBetweenSmallMessages)
{
    MessageReader reader(100000);
    WaitingMessages waiting {std::vector<std::string>(3, std::string(205, 'm'))};
    const MessageReader::Peek peek = waiting.peek();
    const MessageReader::Take take = waiting.take();
    char piece[200];
    std::string read;
    // Each message is a 5-byte header and a 200-byte body. A total that is a multiple of 205 means
    // a message boundary, so 5 bytes are asked for next, otherwise 200.
    for (int got; (got = reader.read(piece, read.size() % 205 == 0 ? 5 : 200, peek, take)) > 0;) {
        read.append(piece, size_t(got));
        if (read.size() % 205 == 0) {
            EXPECT_GT(reader.heldBytes(), 0u) << "kept for the next message";
            EXPECT_LE(reader.heldBytes(), 4096u);
        }
    }
    EXPECT_EQ(read, std::string(3 * 205, 'm'));
}

} // namespace
