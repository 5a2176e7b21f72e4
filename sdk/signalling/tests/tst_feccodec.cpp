#include "udp/feccodec.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

using namespace zorvi;

namespace {

using Bytes = std::vector<uint8_t>;

// The sending side as the connection drives it: a data datagram per KCP
// packet, and after every dataShards of them the parity datagrams.
class FecSender
{
public:
    FecSender(FecCodec &codec, int dataShards, int parityShards)
        : m_codec(codec)
        , m_dataShards(dataShards)
        , m_shards(size_t(dataShards + parityShards))
    { }

    std::vector<Bytes> send(const Bytes &packet)
    {
        Bytes datagram(FecCodec::dataHeaderSize + packet.size());
        EXPECT_TRUE(m_codec.markData(datagram.data(), packet.size()));
        std::copy(packet.begin(), packet.end(), datagram.begin() + FecCodec::dataHeaderSize);
        std::vector<Bytes> out {datagram};
        m_shards[m_index++] = std::make_shared<Bytes>(datagram.begin() + FecCodec::headerSize, datagram.end());
        if (m_index == size_t(m_dataShards)) {
            m_codec.encode(m_shards);
            for (size_t i = m_index; i < m_shards.size(); ++i) {
                Bytes parity(FecCodec::headerSize);
                m_codec.markParity(parity.data());
                parity.insert(parity.end(), m_shards[i]->begin(), m_shards[i]->end());
                out.push_back(parity);
            }
            m_shards.assign(m_shards.size(), nullptr);
            m_index = 0;
        }
        return out;
    }

private:
    FecCodec &m_codec;
    int m_dataShards;
    Shards m_shards;
    size_t m_index = 0;
};

// The receiving side: data datagrams go to KCP at once, rebuilt shards when
// their size field fits.
std::vector<Bytes> receive(FecCodec &codec, const Bytes &datagram)
{
    std::vector<Bytes> packets;
    std::optional<FecPacket> packet = codec.decode(datagram.data(), datagram.size());
    if (!packet)
        return packets;
    if (packet->flag == FecCodec::typeData && packet->data->size() >= 2)
        packets.emplace_back(packet->data->begin() + 2, packet->data->end());
    for (const Shard &shard : codec.input(*packet)) {
        const size_t size = size_t((*shard)[0] | (*shard)[1] << 8);
        if (size > 1 && size <= shard->size())
            packets.emplace_back(shard->begin() + 2, shard->begin() + std::ptrdiff_t(size));
    }
    return packets;
}

std::vector<Bytes> sendGroup(FecCodec &codec, const std::vector<Bytes> &packets)
{
    FecSender sender(codec, 3, 2);
    std::vector<Bytes> datagrams;
    for (const Bytes &packet : packets) {
        for (Bytes &datagram : sender.send(packet))
            datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

const std::vector<Bytes> kPackets = {Bytes(30, 0x11), Bytes(55, 0x22), Bytes(12, 0x33)};

} // namespace

class LostDatagrams : public ::testing::TestWithParam<int>
{
};

TEST_P(LostDatagrams, everyDataPacketStillArrives)
{
    const int lost = GetParam();
    FecCodec sending(15, 3, 2);
    FecCodec receiving(15, 3, 2);
    const std::vector<Bytes> datagrams = sendGroup(sending, kPackets);
    ASSERT_EQ(datagrams.size(), 5u);
    std::multiset<Bytes> delivered;
    for (int i = 0; i < 5; ++i) {
        if (!(lost & (1 << i))) {
            for (Bytes &packet : receive(receiving, datagrams[size_t(i)]))
                delivered.insert(std::move(packet));
        }
    }
    EXPECT_EQ(delivered, std::multiset<Bytes>(kPackets.begin(), kPackets.end()));
}

INSTANTIATE_TEST_SUITE_P(UpToTwoLost, LostDatagrams, ::testing::ValuesIn([] {
                             std::vector<int> masks;
                             for (int mask = 0; mask < 32; ++mask) {
                                 if (__builtin_popcount(unsigned(mask)) <= 2)
                                     masks.push_back(mask);
                             }
                             return masks;
                         }()));

TEST(FecCodec, parityLabelledAsDataCannotStandInForLostData)
{
    FecCodec sending(15, 3, 2);
    FecCodec receiving(15, 3, 2);
    std::vector<Bytes> datagrams = sendGroup(sending, kPackets);
    datagrams[3][4] = 0xF1; // the first parity datagram claims to be data; data packet 1 is lost
    std::multiset<Bytes> delivered;
    for (int i : {0, 2, 3}) {
        for (Bytes &packet : receive(receiving, datagrams[size_t(i)]))
            delivered.insert(std::move(packet));
    }
    EXPECT_EQ(delivered.count(kPackets[1]), 1u);
    EXPECT_EQ(receiving.queuedPackets(), 0u);
}

TEST(FecCodec, rebuildingLeavesTheReceivedBytesAlone)
{
    FecCodec sending(15, 3, 2);
    FecCodec receiving(15, 3, 2);
    const std::vector<Bytes> datagrams = sendGroup(sending, kPackets);
    // Shards of 32, 14 and 57 bytes: the two short ones are padded to rebuild the lost one.
    std::vector<FecPacket> packets;
    std::vector<Bytes> received;
    for (int i : {0, 2, 3}) {
        packets.push_back(*receiving.decode(datagrams[size_t(i)].data(), datagrams[size_t(i)].size()));
        received.push_back(*packets.back().data);
    }
    Shards rebuilt;
    for (const FecPacket &packet : packets)
        rebuilt = receiving.input(packet);
    ASSERT_EQ(rebuilt.size(), 1u);
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(*packets[i].data, received[i]) << "packet " << i;
}

TEST(FecCodec, groupsAcrossTheSequenceWrapAreRebuilt)
{
    FecCodec sending(15, 3, 2);
    FecCodec receiving(15, 3, 2);
    // Twenty groups before the wrap: by then the queue is full of late parity datagrams.
    sending.startSequenceAt(sending.sequenceWrap() - 20 * 5);
    FecSender sender(sending, 3, 2);
    std::multiset<Bytes> sent;
    std::multiset<Bytes> delivered;
    std::vector<uint32_t> firstIds;
    for (int group = 0; group < 40; ++group) {
        std::vector<Bytes> datagrams;
        for (int i = 0; i < 3; ++i) {
            const Bytes packet(size_t(20 + 7 * i + group), uint8_t(group * 3 + i));
            sent.insert(packet);
            for (Bytes &datagram : sender.send(packet))
                datagrams.push_back(std::move(datagram));
        }
        ASSERT_EQ(datagrams.size(), 5u);
        firstIds.push_back(uint32_t(datagrams[0][0] | datagrams[0][1] << 8 | datagrams[0][2] << 16)
                           | uint32_t(datagrams[0][3]) << 24);
        for (int i = 0; i < 5; ++i) {
            if (i == group % 3)
                continue; // one data datagram of every group is lost
            for (Bytes &packet : receive(receiving, datagrams[size_t(i)]))
                delivered.insert(std::move(packet));
        }
    }
    EXPECT_EQ(firstIds[19], sending.sequenceWrap() - 5);
    EXPECT_EQ(firstIds[20], 0u);
    EXPECT_EQ(delivered, sent);
}

TEST(FecCodec, headersCarryOneSequenceForDataAndParity)
{
    FecCodec codec(15, 3, 2);
    const std::vector<Bytes> datagrams = sendGroup(codec, kPackets);
    const Bytes firstHeader = {0, 0, 0, 0, 0xF1, 0, 32, 0};
    EXPECT_EQ(Bytes(datagrams[0].begin(), datagrams[0].begin() + 8), firstHeader);
    EXPECT_EQ(Bytes(datagrams[2].begin(), datagrams[2].begin() + 8), (Bytes {2, 0, 0, 0, 0xF1, 0, 14, 0}));
    EXPECT_EQ(Bytes(datagrams[4].begin(), datagrams[4].begin() + 6), (Bytes {4, 0, 0, 0, 0xF2, 0}));
    // A parity shard is as long as the group's longest data shard.
    EXPECT_EQ(datagrams[4].size(), FecCodec::headerSize + 2 + 55);

    Bytes header(8, 0xEE);
    EXPECT_FALSE(codec.markData(header.data(), 0xFFFE));
    EXPECT_EQ(header, Bytes(8, 0xEE));
}

TEST(FecCodec, duplicateChangesNothing)
{
    FecCodec sending(15, 3, 2);
    FecCodec receiving(15, 3, 2);
    const std::vector<Bytes> datagrams = sendGroup(sending, kPackets);
    receive(receiving, datagrams[3]);
    ASSERT_EQ(receiving.queuedPackets(), 1u);
    EXPECT_TRUE(receive(receiving, datagrams[3]).empty());
    EXPECT_EQ(receiving.queuedPackets(), 1u);
}

TEST(FecCodec, completeGroupIsRemovedAndLateParityExpires)
{
    uint32_t nowMs = 0;
    FecCodec sending(15, 3, 2);
    FecCodec receiving(15, 3, 2, [&nowMs] { return nowMs; });
    const std::vector<Bytes> group0 = sendGroup(sending, kPackets);
    const std::vector<Bytes> group1 = sendGroup(sending, kPackets);
    const std::vector<Bytes> group2 = sendGroup(sending, kPackets);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(receive(receiving, group0[size_t(i)]).size(), 1u);
    EXPECT_EQ(receiving.queuedPackets(), 0u);
    // The late parity datagrams start an entry of their own; they rebuild nothing.
    EXPECT_TRUE(receive(receiving, group0[3]).empty());
    EXPECT_TRUE(receive(receiving, group0[4]).empty());
    EXPECT_EQ(receiving.queuedPackets(), 2u);

    nowMs = FecCodec::expireMs; // exactly the expiry age: kept
    receive(receiving, group1[3]);
    EXPECT_EQ(receiving.queuedPackets(), 3u);
    nowMs = 2 * FecCodec::expireMs; // group 0 is older now, group 1 exactly as old
    receive(receiving, group2[3]);
    EXPECT_EQ(receiving.queuedPackets(), 2u);
}

TEST(FecCodec, queueKeepsToItsLimit)
{
    FecCodec sending(15, 3, 2);
    FecCodec receiving(15, 3, 2);
    for (int group = 0; group < 20; ++group) {
        const std::vector<Bytes> datagrams = sendGroup(sending, kPackets);
        receive(receiving, datagrams[0]);
        EXPECT_EQ(receiving.queuedPackets(), size_t(std::min(group + 1, 15)));
    }
}

TEST(FecCodec, malformedDatagramsAreDropped)
{
    FecCodec receiving(15, 3, 2);
    const Bytes shortDatagram = {0, 0, 0, 0, 0xF1};
    EXPECT_FALSE(receiving.decode(shortDatagram.data(), shortDatagram.size()));
    EXPECT_FALSE(receiving.decode(nullptr, 10));

    const Bytes unknownFlag = {1, 0, 0, 0, 0xF3, 0, 9, 9};
    EXPECT_TRUE(receive(receiving, unknownFlag).empty());
    EXPECT_EQ(receiving.queuedPackets(), 0u);

    // No sender numbers a datagram at or past the wrap.
    const Bytes pastWrap = {0xFF, 0xFF, 0xFF, 0xFF, 0xF1, 0, 3, 0, 7};
    EXPECT_EQ(receive(receiving, pastWrap).size(), 1u); // its KCP bytes still go on at once
    EXPECT_EQ(receiving.queuedPackets(), 0u);

    // Bare headers: a group with nothing to rebuild from.
    for (uint8_t id : {0, 3, 4}) {
        const Bytes bare = {id, 0, 0, 0, uint8_t(id < 3 ? 0xF1 : 0xF2), 0};
        EXPECT_TRUE(receive(receiving, bare).empty());
    }
    EXPECT_EQ(receiving.queuedPackets(), 0u);
}

struct CodecArguments
{
    int rxlimit;
    int dataShards;
    int parityShards;
    const char *error; // null when accepted
};

class CodecConstruction : public ::testing::TestWithParam<CodecArguments>
{
};

TEST_P(CodecConstruction, acceptedOrRefused)
{
    const CodecArguments arguments = GetParam();
    try {
        FecCodec codec(arguments.rxlimit, arguments.dataShards, arguments.parityShards);
        EXPECT_EQ(arguments.error, nullptr);
    } catch (const std::invalid_argument &e) {
        ASSERT_NE(arguments.error, nullptr) << e.what();
        EXPECT_STREQ(e.what(), arguments.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CodecConstruction,
    ::testing::Values(CodecArguments {5, 3, 2, nullptr}, CodecArguments {4, 3, 2, "invalid arguments"},
                      CodecArguments {15, 0, 2, "invalid arguments"}, CodecArguments {15, 3, 0, "invalid arguments"},
                      CodecArguments {765, 200, 56, "cannot create Encoder with 255 or more data+parity shards"}));
