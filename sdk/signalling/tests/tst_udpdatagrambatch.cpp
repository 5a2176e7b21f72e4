#include "udp/datagrambatch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zorvi;

namespace {

// A UDP socket on 127.0.0.1, closed with the test.
class LoopbackSocket
{
public:
    LoopbackSocket()
        : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof m_address;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&m_address), &length);
        m_length = length;
    }
    ~LoopbackSocket() { close(m_fd); }
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;

    int fd() const { return m_fd; }
    const sockaddr_storage &address() const { return m_address; }
    socklen_t length() const { return m_length; }
    bool connectTo(const LoopbackSocket &peer)
    {
        return connect(m_fd, reinterpret_cast<const sockaddr *>(&peer.m_address), peer.m_length) == 0;
    }

private:
    int m_fd;
    sockaddr_storage m_address {};
    socklen_t m_length = 0;
};

// One message handed to the kernel: its bytes and the datagram size it is
// cut into (0: sent as it is).
struct Message
{
    size_t bytes;
    size_t segmentSize;
    bool operator==(const Message &other) const { return bytes == other.bytes && segmentSize == other.segmentSize; }
};

std::ostream &operator<<(std::ostream &out, const Message &message)
{
    return out << "{" << message.bytes << " bytes, segment " << message.segmentSize << "}";
}

Message describe(const mmsghdr &message)
{
    const msghdr &header = message.msg_hdr;
    size_t segmentSize = 0;
    for (cmsghdr *control = CMSG_FIRSTHDR(&header); control;
         control = CMSG_NXTHDR(const_cast<msghdr *>(&header), control)) {
        if (control->cmsg_level == IPPROTO_UDP && control->cmsg_type == UDP_SEGMENT) {
            uint16_t size = 0;
            std::memcpy(&size, CMSG_DATA(control), sizeof size);
            segmentSize = size;
        }
    }
    return {header.msg_iov[0].iov_len, segmentSize};
}

// Records what would leave; refuses every segmented message with `refusal`
// when set, as a path without segmentation does.
struct RecordingSender
{
    std::vector<Message> sent;
    int refusal = 0;

    DatagramSendBatch::Sender sender()
    {
        return [this](int, mmsghdr *messages, unsigned count) {
            for (unsigned i = 0; i < count; ++i) {
                const Message message = describe(messages[i]);
                if (refusal != 0 && message.segmentSize != 0) {
                    errno = refusal;
                    return i == 0 ? -1 : int(i);
                }
                sent.push_back(message);
            }
            return int(count);
        };
    }
};

struct RunCase
{
    const char *name;
    // Datagram sizes, each to destination 0 or 1.
    std::vector<std::pair<size_t, int>> datagrams;
    std::vector<Message> expected;
};

void PrintTo(const RunCase &runCase, std::ostream *out)
{
    *out << runCase.name;
}

std::vector<std::pair<size_t, int>> repeated(size_t size, size_t count, int to = 0)
{
    return std::vector<std::pair<size_t, int>>(count, {size, to});
}

std::vector<std::pair<size_t, int>> joined(std::vector<std::pair<size_t, int>> a,
                                           const std::vector<std::pair<size_t, int>> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DatagramRuns : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(DatagramRuns, leaveAsFewSegmentedSends)
{
    LoopbackSocket socket;
    LoopbackSocket destinations[2];
    RecordingSender recorder;
    DatagramSendBatch batch(socket.fd(), recorder.sender());
    if (!batch.segmenting())
        GTEST_SKIP() << "this kernel does not segment UDP sends";
    const std::vector<uint8_t> bytes(2048, 'd');
    for (const auto &[size, to] : GetParam().datagrams)
        batch.add(bytes.data(), size, &destinations[to].address(), destinations[to].length());
    batch.flush();
    EXPECT_EQ(recorder.sent, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, DatagramRuns,
    ::testing::Values(
        RunCase {"fullDatagramsAndAShorterLast", joined(repeated(1145, 20), repeated(300, 1)), {{23200, 1145}}},
        RunCase {"aShorterDatagramEndsTheRun",
                 joined(repeated(100, 2), joined(repeated(50, 1), repeated(100, 1))),
                 {{250, 100}, {100, 0}}},
        RunCase {"aLargerDatagramStartsARun", joined(repeated(50, 1), repeated(100, 2)), {{50, 0}, {200, 100}}},
        RunCase {"atMost64DatagramsARun", repeated(100, 70), {{6400, 100}, {600, 100}}},
        RunCase {"atMostOnePacketARun", repeated(1200, 60), {{60000, 1200}, {12000, 1200}}},
        RunCase {"anotherAddressStartsARun",
                 joined(repeated(24, 3), joined(repeated(24, 2, 1), repeated(24, 1))),
                 {{72, 24}, {48, 24}, {24, 0}}},
        RunCase {"oneDatagramGoesAsItIs", repeated(700, 1), {{700, 0}}}),
    [](const ::testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

// A path that cannot segment refuses the run as a whole; its datagrams then
// leave one by one, and so does everything after.
TEST(DatagramSendBatch, sendsEachDatagramAloneWhereThePathCannotSegment)
{
    LoopbackSocket socket;
    LoopbackSocket destination;
    RecordingSender recorder;
    recorder.refusal = EIO;
    DatagramSendBatch batch(socket.fd(), recorder.sender());
    const std::vector<uint8_t> bytes(2048, 'd');
    for (size_t size : {24u, 1145u, 1145u, 300u})
        batch.add(bytes.data(), size, &destination.address(), destination.length());
    batch.flush();
    EXPECT_EQ(recorder.sent, (std::vector<Message> {{24, 0}, {1145, 0}, {1145, 0}, {300, 0}}));
    EXPECT_FALSE(batch.segmenting());
    batch.add(bytes.data(), 1145, &destination.address(), destination.length());
    batch.add(bytes.data(), 1145, &destination.address(), destination.length());
    batch.flush();
    EXPECT_EQ(recorder.sent.size(), 6u);
}

std::vector<uint8_t> numbered(size_t size, int number)
{
    std::vector<uint8_t> datagram(size);
    for (size_t i = 0; i < size; ++i)
        datagram[i] = uint8_t(number * 7 + int(i));
    return datagram;
}

// What goes out in runs arrives as the very datagrams that were added, on a
// socket that takes them one by one and on one that takes a run in one piece.
class DatagramRoundTrip : public ::testing::TestWithParam<bool>
{
};

TEST_P(DatagramRoundTrip, deliversTheDatagramsThatWereAdded)
{
    const bool coalescing = GetParam();
    LoopbackSocket sender;
    LoopbackSocket receiver;
    ASSERT_TRUE(sender.connectTo(receiver));
    // One slot: only a run kept whole by the kernel comes in one receive.
    DatagramReceiveBatch received(1, 2048);
    if (coalescing && !received.enableCoalescing(receiver.fd()))
        GTEST_SKIP() << "this kernel does not hand over runs";
    DatagramSendBatch batch(sender.fd());
    std::vector<std::vector<uint8_t>> added;
    for (int i = 0; i < 20; ++i)
        added.push_back(numbered(1145, i));
    added.push_back(numbered(300, 20));
    for (const auto &datagram : added)
        batch.add(datagram.data(), datagram.size());
    batch.flush();

    std::vector<std::vector<uint8_t>> arrived;
    size_t receives = 0;
    for (size_t got; (got = received.receive(receiver.fd())) > 0; ++receives) {
        for (size_t i = 0; i < got; ++i) {
            EXPECT_FALSE(received.cut(i));
            arrived.emplace_back(received.data(i), received.data(i) + received.size(i));
        }
    }
    EXPECT_EQ(arrived, added);
    if (coalescing && batch.segmenting()) {
        EXPECT_EQ(receives, 1u) << "the run came in one piece";
    }
}

INSTANTIATE_TEST_SUITE_P(Receivers, DatagramRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "runsInOnePiece" : "oneByOne");
                         });

// A receive that finds fewer datagrams than it has room for tells so, and
// the owner spares the call that would find nothing.
TEST(DatagramReceiveBatch, tellsWhenItFoundTheSocketDrained)
{
    LoopbackSocket sender;
    LoopbackSocket receiver;
    ASSERT_TRUE(sender.connectTo(receiver));
    DatagramReceiveBatch received(4, 2048);
    const std::vector<uint8_t> datagram = numbered(100, 1);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(send(sender.fd(), datagram.data(), datagram.size(), 0), 100);
    EXPECT_EQ(received.receive(receiver.fd()), 4u);
    EXPECT_FALSE(received.drained());
    EXPECT_EQ(received.receive(receiver.fd()), 2u);
    EXPECT_TRUE(received.drained());
}

} // namespace
