#include "loopbackaddress.h"
#include "mediapacket.h"
#include "mediarelaytable.h"
#include "ownusergate.h"
#include "rawudpclient.h"
#include "udpmediarelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

using namespace sdkservertest;
using sdkserver::loopbackAddress;
using sdkserver::MediaRelayTable;
using sdkserver::UdpMediaRelay;

namespace {

constexpr int quietMs = 300;

std::string packetBytes(const MediaPacket &packet)
{
    std::vector<uint8_t> bytes;
    writeMediaPacket(packet, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The signalling side as these tests see it: a hello's user data names the
// session it proves ("none" proves none), and a publisher may send under the
// ids no other session holds. Counts the hellos it was asked about.
struct TestSessions
{
    std::map<uint32_t, std::string> holders; // media id -> session
    std::set<std::string> closed;
    std::atomic<int> asked {0};

    MediaRelayTable::Admission admission()
    {
        MediaRelayTable::Admission admission;
        admission.admit = [this](const MediaPacket &hello) -> std::optional<std::string> {
            ++asked;
            if (hello.userData == "none" || closed.count(hello.userData))
                return std::nullopt;
            for (uint32_t id : {hello.vid, hello.aid}) {
                const auto holder = holders.find(id);
                if (hello.role == MediaRole::Publish && holder != holders.end() && holder->second != hello.userData)
                    return std::nullopt;
            }
            return hello.userData;
        };
        admission.isOpen = [this](const std::string &session) {
            return closed.count(session) == 0;
        };
        return admission;
    }
};

TestSessions everySession;
const MediaRelayTable::Admission namedSession = everySession.admission();

std::string hello(MediaRole role, uint32_t vid, uint32_t aid, uint8_t mediaType = 3,
                  const std::string &session = "host")
{
    MediaPacket packet;
    packet.kind = MediaPacketKind::Hello;
    packet.role = role;
    packet.mediaType = mediaType;
    packet.vid = vid;
    packet.aid = aid;
    packet.userData = session;
    return packetBytes(packet);
}

std::string media(MediaPacketKind kind, uint32_t vid, uint32_t aid, uint32_t sequence = 1)
{
    static const std::vector<uint8_t> piece(kMediaFragmentBytes, 0x5A);
    MediaPacket packet;
    packet.kind = kind;
    packet.vid = vid;
    packet.aid = aid;
    packet.sequence = sequence;
    if (kind == MediaPacketKind::Video) {
        packet.width = 64;
        packet.height = 48;
        packet.piece = piece.data();
        packet.pieceBytes = mediaFrameBytes(64, 48) < piece.size() ? mediaFrameBytes(64, 48) : piece.size();
    } else {
        // A whole piece of sound, the largest the engine sends.
        packet.sampleCount = kMaxMediaAudioSamples;
        packet.samples.fill(-1234);
    }
    return packetBytes(packet);
}

std::string bye(uint32_t vid, uint32_t aid)
{
    MediaPacket packet;
    packet.kind = MediaPacketKind::Bye;
    packet.vid = vid;
    packet.aid = aid;
    return packetBytes(packet);
}

// The engine pings every stream it joined, naming it.
std::string ping(uint32_t vid = 11, uint32_t aid = 12)
{
    MediaPacket packet;
    packet.kind = MediaPacketKind::Ping;
    packet.vid = vid;
    packet.aid = aid;
    packet.clockUs = 123456789;
    return packetBytes(packet);
}

MediaPacketKind kindOf(const std::string &datagram)
{
    MediaPacket packet;
    EXPECT_EQ(readMediaPacket(reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size(), packet),
              MediaPacketError::None);
    return packet.kind;
}

class UdpMediaRelayTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_relay.start()); }

    // Says hello and expects the acknowledgement.
    void join(RawUdpClient &client, MediaRole role, uint32_t vid, uint32_t aid, uint8_t mediaType = 3)
    {
        ASSERT_TRUE(client.send(hello(role, vid, aid, mediaType)));
        const auto ack = client.receive();
        ASSERT_TRUE(ack);
        EXPECT_EQ(kindOf(*ack), MediaPacketKind::Ack);
    }

    UdpMediaRelay m_relay {namedSession, ownUserGate()};
};

struct RelayCase
{
    const char *name;
    MediaPacketKind kind;
    uint32_t playerVid;
    uint32_t playerAid;
    uint8_t playerMediaType;
    bool arrives;
};

class UdpMediaRelayRouting : public UdpMediaRelayTest, public ::testing::WithParamInterface<RelayCase>
{
};

TEST_P(UdpMediaRelayRouting, sendsAPublishersPacketsToThePlayersOfItsStream)
{
    const RelayCase &c = GetParam();
    RawUdpClient publisher(m_relay.port());
    RawUdpClient player(m_relay.port());
    join(publisher, MediaRole::Publish, 11, 12);
    join(player, MediaRole::Play, c.playerVid, c.playerAid, c.playerMediaType);

    const std::string sent = media(c.kind, 11, 12);
    ASSERT_TRUE(publisher.send(sent));
    const auto got = player.receive(c.arrives ? 5000 : quietMs);
    ASSERT_EQ(bool(got), c.arrives);
    if (got) {
        EXPECT_EQ(*got, sent);
    }
    EXPECT_EQ(m_relay.relayed(), c.arrives ? 1u : 0u);
    EXPECT_FALSE(publisher.receive(quietMs)) << "nothing goes back to the publisher";
}

INSTANTIATE_TEST_SUITE_P(Cases, UdpMediaRelayRouting,
                         ::testing::Values(RelayCase {"video", MediaPacketKind::Video, 11, 12, 3, true},
                                           RelayCase {"audio", MediaPacketKind::Audio, 11, 12, 3, true},
                                           RelayCase {"videoOtherVid", MediaPacketKind::Video, 99, 12, 3, false},
                                           RelayCase {"audioOtherAid", MediaPacketKind::Audio, 11, 99, 3, false},
                                           RelayCase {"audioToSoundOnly", MediaPacketKind::Audio, 11, 12, 1, true},
                                           RelayCase {"videoToSoundOnly", MediaPacketKind::Video, 11, 12, 1, false},
                                           RelayCase {"audioToPicturesOnly", MediaPacketKind::Audio, 11, 12, 2, false},
                                           RelayCase {"videoToPicturesOnly", MediaPacketKind::Video, 11, 12, 2, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UdpMediaRelayTest, relaysNothingFromPlayersOrAfterBye)
{
    RawUdpClient publisher(m_relay.port());
    RawUdpClient player(m_relay.port());
    RawUdpClient stranger(m_relay.port());
    join(publisher, MediaRole::Publish, 11, 12);
    join(player, MediaRole::Play, 11, 12);

    ASSERT_TRUE(player.send(media(MediaPacketKind::Video, 11, 12)));
    ASSERT_TRUE(stranger.send(media(MediaPacketKind::Video, 11, 12)));
    EXPECT_FALSE(player.receive(quietMs));
    EXPECT_EQ(stranger.receive(), bye(11, 12)) << "media packets are never echoed: a stranger hears a bye";
    EXPECT_FALSE(stranger.receive(quietMs));

    ASSERT_TRUE(publisher.send(bye(11, 12)));
    ASSERT_TRUE(publisher.send(media(MediaPacketKind::Video, 11, 12)));
    EXPECT_FALSE(player.receive(quietMs));
    EXPECT_EQ(m_relay.relayed(), 0u);
    EXPECT_EQ(m_relay.echoed(), 0u);
}

struct EchoCase
{
    const char *name;
    std::string datagram;
};

class UdpMediaRelayEcho : public UdpMediaRelayTest, public ::testing::WithParamInterface<EchoCase>
{
};

TEST_P(UdpMediaRelayEcho, sendsBackAnythingElseAsItCame)
{
    RawUdpClient client(m_relay.port());
    ASSERT_TRUE(client.send(GetParam().datagram));
    const auto got = client.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, GetParam().datagram);
    EXPECT_EQ(m_relay.echoed(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, UdpMediaRelayEcho,
                         ::testing::Values(EchoCase {"empty", std::string()}, EchoCase {"text", "speed test probe"},
                                           EchoCase {"burstProbe", std::string(1400, '\xA5')},
                                           EchoCase {"cutHello", hello(MediaRole::Publish, 1, 2).substr(0, 10)},
                                           EchoCase {"unknownKind", std::string("Z\x09") + std::string(14, '\0')}),
                         [](const auto &info) { return std::string(info.param.name); });

// A relay that restarted on its port holds no stream: the bye it answers
// their media and pings with tells its old publisher and player to join
// again (a player sends nothing but pings), after which the pings come back
// and the pictures reach the player once more.
TEST(UdpMediaRelayRestart, tellsThePublisherAndPlayerItForgotToJoinAgain)
{
    UdpMediaRelay relay(namedSession, ownUserGate());
    ASSERT_TRUE(relay.start());
    const int port = relay.port();
    RawUdpClient publisher(port);
    RawUdpClient player(port);
    const auto join = [](RawUdpClient &client, MediaRole role) {
        ASSERT_TRUE(client.send(hello(role, 11, 12)));
        const auto answer = client.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(kindOf(*answer), MediaPacketKind::Ack);
    };
    join(publisher, MediaRole::Publish);
    join(player, MediaRole::Play);
    relay.stop();
    ASSERT_TRUE(relay.start(port));

    for (RawUdpClient *client : {&publisher, &player}) {
        ASSERT_TRUE(client->send(ping()));
        EXPECT_EQ(client->receive(), bye(11, 12));
    }
    ASSERT_TRUE(publisher.send(media(MediaPacketKind::Video, 11, 12)));
    EXPECT_EQ(publisher.receive(), bye(11, 12));

    join(publisher, MediaRole::Publish);
    join(player, MediaRole::Play);
    for (RawUdpClient *client : {&publisher, &player}) {
        ASSERT_TRUE(client->send(ping()));
        EXPECT_EQ(client->receive(), ping());
    }
    const std::string sent = media(MediaPacketKind::Video, 11, 12);
    ASSERT_TRUE(publisher.send(sent));
    EXPECT_EQ(player.receive(), sent);
    EXPECT_FALSE(publisher.receive(quietMs));
}

// The share of echoes that come back through loss both ways, and which ones.
std::set<int> echoesThroughLoss(int percent, uint32_t seed)
{
    UdpMediaRelay relay(namedSession, ownUserGate());
    EXPECT_TRUE(relay.start());
    relay.setLoss(percent, seed);
    RawUdpClient client(relay.port());
    constexpr int pings = 600;
    for (int i = 0; i < pings; ++i)
        EXPECT_TRUE(client.send("probe " + std::to_string(i)));
    std::set<int> back;
    while (const auto got = client.receive(quietMs))
        back.insert(std::stoi(got->substr(6)));
    return back;
}

TEST(UdpMediaRelayLoss, losesTheSetShareEachWayTheSameForTheSameSeed)
{
    EXPECT_EQ(echoesThroughLoss(0, 1).size(), 600u);
    EXPECT_TRUE(echoesThroughLoss(100, 1).empty());
    const auto lossy = echoesThroughLoss(30, 7);
    // 70 % in, 70 % of those out: about 294 of 600.
    EXPECT_GT(lossy.size(), 220u);
    EXPECT_LT(lossy.size(), 370u);
    EXPECT_EQ(echoesThroughLoss(30, 7), lossy);
    EXPECT_NE(echoesThroughLoss(30, 8), lossy);
}

TEST(UdpMediaRelayStart, refusesABusyPortAndRestarts)
{
    UdpMediaRelay first(namedSession, ownUserGate());
    ASSERT_TRUE(first.start());
    EXPECT_FALSE(first.start());
    UdpMediaRelay second(namedSession, ownUserGate());
    EXPECT_FALSE(second.start(first.port()));
    first.stop();
    EXPECT_EQ(first.port(), 0);
    ASSERT_TRUE(first.start());
    RawUdpClient client(first.port());
    ASSERT_TRUE(client.send("again"));
    EXPECT_EQ(client.receive(), "again");
}

// Clients that send faster than the relay answers must not keep it from
// stopping: the flood outlasts the wait, so only a loop that looks up from
// its socket now and then ends in time.
TEST(UdpMediaRelayStop, stopsWhileFlooded)
{
    UdpMediaRelay relay(namedSession, ownUserGate());
    ASSERT_TRUE(relay.start());
    std::atomic<bool> flooding {true};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 3; ++i) {
        flooders.emplace_back([&flooding, port = relay.port()] {
            RawUdpClient client(port);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (flooding && std::chrono::steady_clock::now() < end)
                client.send("flood");
        });
    }
    const auto flooded = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (relay.echoed() < 10000 && std::chrono::steady_clock::now() < flooded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(relay.echoed(), 10000u);
    const auto begin = std::chrono::steady_clock::now();
    relay.stop();
    const auto took = std::chrono::steady_clock::now() - begin;
    flooding = false;
    for (std::thread &flooder : flooders)
        flooder.join();
    EXPECT_LT(took, std::chrono::seconds(5));
}

} // namespace

namespace {

// What the table sends for one datagram, by kind of outgoing datagram.
std::vector<MediaRelayTable::Outgoing> feed(MediaRelayTable &table, const std::string &datagram,
                                            const MediaRelayTable::Address &from, int64_t nowMs)
{
    std::vector<MediaRelayTable::Outgoing> sent;
    table.handle(reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size(), from, nowMs,
                 [&sent](const uint8_t *, size_t, const MediaRelayTable::Address &, MediaRelayTable::Outgoing what) {
                     sent.push_back(what);
                 });
    return sent;
}

std::vector<MediaRelayTable::Outgoing> feed(MediaRelayTable &table, const std::string &datagram, uint16_t fromPort,
                                            int64_t nowMs)
{
    return feed(table, datagram, loopbackAddress(fromPort), nowMs);
}

const std::vector<MediaRelayTable::Outgoing> ack {MediaRelayTable::Outgoing::Ack};

// Any datagram from a stream's address keeps it, pings included; a stream
// silent for the whole time goes as if it had said bye.
TEST(MediaRelayTableSilence, forgetsOnlyTheStreamsWhoseAddressFellSilent)
{
    MediaRelayTable table(namedSession);
    EXPECT_EQ(feed(table, hello(MediaRole::Publish, 11, 12), 4001, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12), 4002, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12), 4003, 0), ack);
    feed(table, media(MediaPacketKind::Video, 11, 12), 4001, 6000);
    feed(table, ping(), 4002, 7000);
    table.sweep(9000, 8000);
    EXPECT_EQ(table.publishers(), 1);
    EXPECT_EQ(table.players(), 1);
    EXPECT_EQ(feed(table, media(MediaPacketKind::Video, 11, 12), 4001, 9000),
              std::vector<MediaRelayTable::Outgoing> {MediaRelayTable::Outgoing::Relayed});
    table.sweep(20000, 8000);
    EXPECT_EQ(table.publishers() + table.players(), 0);
}

struct StrangerCase
{
    const char *name;
    std::string datagram;
    uint16_t fromPort;
    // A bye naming the datagram's stream goes back, and nothing else.
    bool answeredWithBye;
};

void PrintTo(const StrangerCase &c, std::ostream *out)
{
    *out << c.name;
}

class MediaRelayTableStranger : public ::testing::TestWithParam<StrangerCase>
{
};

// Media and pings of a stream the table does not hold, from wherever, are
// answered with a bye naming that stream and nothing else; a player's media,
// a bye and anything that is no media are not.
TEST_P(MediaRelayTableStranger, answersMediaAndPingsOfAStreamItDoesNotHoldWithABye)
{
    MediaRelayTable table(namedSession);
    EXPECT_EQ(feed(table, hello(MediaRole::Publish, 11, 12), 4001, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12), 4002, 0), ack);
    const std::string &datagram = GetParam().datagram;
    const MediaRelayTable::Address from = loopbackAddress(GetParam().fromPort);
    std::vector<std::string> sent;
    table.handle(
        reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size(), from, 0,
        [&](const uint8_t *data, size_t size, const MediaRelayTable::Address &to, MediaRelayTable::Outgoing what) {
            EXPECT_EQ(what, MediaRelayTable::Outgoing::Bye);
            EXPECT_TRUE(to == from);
            sent.emplace_back(reinterpret_cast<const char *>(data), size);
        });
    MediaPacket packet;
    readMediaPacket(reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size(), packet);
    EXPECT_EQ(sent,
              GetParam().answeredWithBye ? std::vector<std::string> {bye(packet.vid, packet.aid)}
                                         : std::vector<std::string> {});
    EXPECT_EQ(table.publishers(), 1);
    EXPECT_EQ(table.players(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRelayTableStranger,
    ::testing::Values(StrangerCase {"videoOfAStranger", media(MediaPacketKind::Video, 11, 12), 4009, true},
                      StrangerCase {"soundOfAStranger", media(MediaPacketKind::Audio, 11, 12), 4009, true},
                      StrangerCase {"publisherOfAnotherStream", media(MediaPacketKind::Video, 31, 32), 4001, true},
                      StrangerCase {"player", media(MediaPacketKind::Video, 11, 12), 4002, false},
                      StrangerCase {"byeOfAStranger", bye(11, 12), 4009, false},
                      StrangerCase {"pingOfAStranger", ping(), 4009, true},
                      StrangerCase {"pingOfAPlayersOtherStream", ping(31, 32), 4002, true},
                      StrangerCase {"pingOfAPlayer", ping(), 4002, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A full table answers no new stream's hello, and does not even ask for
// its proof, yet still answers those it holds.
TEST(MediaRelayTableSize, answersNoNewHelloWhenFull)
{
    TestSessions sessions;
    MediaRelayTable table(sessions.admission(), {2});
    EXPECT_EQ(feed(table, hello(MediaRole::Publish, 11, 12), 4001, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12), 4002, 0), ack);
    const int asked = sessions.asked;
    EXPECT_TRUE(feed(table, hello(MediaRole::Play, 11, 12), 4003, 0).empty());
    EXPECT_EQ(sessions.asked, asked);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12), 4002, 0), ack);
    EXPECT_EQ(table.players(), 1);
    feed(table, bye(11, 12), 4002, 0);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12), 4003, 0), ack);
}

struct SessionCase
{
    const char *name;
    // A second publisher's hello, and where from.
    std::string hello;
    uint16_t fromPort;
    bool answered;
    // What its sound then gets.
    std::vector<MediaRelayTable::Outgoing> soundGets;
};

const std::vector<MediaRelayTable::Outgoing> relayed {MediaRelayTable::Outgoing::Relayed};
const std::vector<MediaRelayTable::Outgoing> byeOnly {MediaRelayTable::Outgoing::Bye};

void PrintTo(const SessionCase &c, std::ostream *out)
{
    *out << c.name;
}

class MediaRelayTableSessions : public ::testing::TestWithParam<SessionCase>
{
};

// A stream's pictures and sound come only from the session that holds its
// ids: another session's publisher of its vid or aid is not let in, and its
// sound then goes nowhere but back as a bye; the same session may publish it
// again from a new address (the engine moved its link).
TEST_P(MediaRelayTableSessions, takeAStreamsMediaOnlyFromItsSession)
{
    TestSessions sessions;
    sessions.holders = {{11, "alice"}, {12, "alice"}};
    MediaRelayTable table(sessions.admission());
    EXPECT_EQ(feed(table, hello(MediaRole::Publish, 11, 12, 3, "alice"), 4001, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12, 3, "bob"), 4002, 0), ack);
    const SessionCase &c = GetParam();
    EXPECT_EQ(feed(table, c.hello, c.fromPort, 0), c.answered ? ack : std::vector<MediaRelayTable::Outgoing> {});
    EXPECT_EQ(feed(table, media(MediaPacketKind::Audio, 11, 12), c.fromPort, 0), c.soundGets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRelayTableSessions,
    ::testing::Values(
        SessionCase {"strangerOfTheStream", hello(MediaRole::Publish, 11, 12, 3, "mallory"), 4009, false, byeOnly},
        SessionCase {"strangerOfItsSound", hello(MediaRole::Publish, 31, 12, 1, "mallory"), 4009, false, byeOnly},
        SessionCase {"strangerOfItsPictures", hello(MediaRole::Publish, 11, 32, 2, "mallory"), 4009, false, byeOnly},
        SessionCase {"itsPlayerAsPublisher", hello(MediaRole::Publish, 11, 12, 3, "bob"), 4002, false, {}},
        SessionCase {"noSessionProved", hello(MediaRole::Publish, 11, 12, 3, "none"), 4009, false, byeOnly},
        SessionCase {"itsSessionFromANewAddress", hello(MediaRole::Publish, 11, 12, 3, "alice"), 4009, true, relayed}),
    [](const auto &info) { return std::string(info.param.name); });

struct TakeOverCase
{
    const char *name;
    // Where the publisher's new session says hello from.
    uint16_t fromPort;
};

void PrintTo(const TakeOverCase &c, std::ostream *out)
{
    *out << c.name;
}

class MediaRelayTableNewSession : public ::testing::TestWithParam<TakeOverCase>
{
};

// A publisher back with a new session, to which the signalling side now
// gives the stream's ids, takes the place of its old session's entry, from
// the old address or a new one, though the old link still pings; the old
// entry no longer sends anything on.
TEST_P(MediaRelayTableNewSession, takesOverTheEntryOfItsClosedSession)
{
    TestSessions sessions;
    sessions.holders = {{11, "alice-1"}, {12, "alice-1"}};
    MediaRelayTable table(sessions.admission());
    EXPECT_EQ(feed(table, hello(MediaRole::Publish, 11, 12, 3, "alice-1"), 4001, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12, 3, "bob"), 4002, 0), ack);
    sessions.closed.insert("alice-1");
    sessions.holders = {{11, "alice-2"}, {12, "alice-2"}};
    feed(table, ping(), 4001, 0);

    const uint16_t port = GetParam().fromPort;
    EXPECT_EQ(feed(table, hello(MediaRole::Publish, 11, 12, 3, "alice-2"), port, 0), ack);
    EXPECT_EQ(feed(table, media(MediaPacketKind::Audio, 11, 12), port, 0), relayed);
    EXPECT_EQ(table.publishers(), 1);
    if (port != 4001) {
        EXPECT_EQ(feed(table, media(MediaPacketKind::Audio, 11, 12), 4001, 0), byeOnly);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaRelayTableNewSession,
                         ::testing::Values(TakeOverCase {"fromANewAddress", 4009},
                                           TakeOverCase {"fromTheOldAddress", 4001}),
                         [](const auto &info) { return std::string(info.param.name); });

// The sweep forgets every entry of a session the signalling side closed,
// however lively its address.
TEST(MediaRelayTableSweep, forgetsTheStreamsOfClosedSessions)
{
    TestSessions sessions;
    MediaRelayTable table(sessions.admission());
    EXPECT_EQ(feed(table, hello(MediaRole::Publish, 11, 12, 3, "alice"), 4001, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12, 3, "bob"), 4002, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12, 3, "carol"), 4003, 0), ack);
    sessions.closed.insert("bob");
    table.sweep(0, 10000);
    EXPECT_EQ(feed(table, media(MediaPacketKind::Audio, 11, 12), 4001, 0), relayed);
    EXPECT_EQ(feed(table, ping(), 4002, 0), byeOnly);
    EXPECT_EQ(table.players(), 1);
}

// One session holds a bounded number of streams; another still gets in.
TEST(MediaRelayTableSessionBound, answersNoHelloPastASessionsStreams)
{
    MediaRelayTable table(namedSession);
    for (uint16_t i = 0; i < MediaRelayTable::kMaxStreamsPerSession; ++i)
        EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12, 3, "mallory"), uint16_t(5000 + i), 0), ack);
    EXPECT_TRUE(feed(table, hello(MediaRole::Play, 11, 12, 3, "mallory"), 4999, 0).empty());
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12, 3, "bob"), 4002, 0), ack);
}

struct UnservedCase
{
    const char *name;
    std::string datagram;
};

void PrintTo(const UnservedCase &c, std::ostream *out)
{
    *out << c.name;
}

class MediaRelayTableUnserved : public ::testing::TestWithParam<UnservedCase>
{
};

// A client the admission does not serve (another user's program) gets
// nothing back for anything it sends, costs no proof, and is not heard by
// any player; the served publisher and player go on.
TEST_P(MediaRelayTableUnserved, getsNothingBack)
{
    TestSessions sessions;
    MediaRelayTable::Admission admission = sessions.admission();
    admission.serves = [](const MediaRelayTable::Address &from) {
        return !(from == loopbackAddress(4009));
    };
    MediaRelayTable table(admission);
    EXPECT_EQ(feed(table, hello(MediaRole::Publish, 11, 12), 4001, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12), 4002, 0), ack);
    const int asked = sessions.asked;
    std::vector<MediaRelayTable::Outgoing> sent;
    const MediaRelayTable::Verdict verdict
        = table.handle(reinterpret_cast<const uint8_t *>(GetParam().datagram.data()), GetParam().datagram.size(),
                       loopbackAddress(4009), 0,
                       [&sent](const uint8_t *, size_t, const MediaRelayTable::Address &,
                               MediaRelayTable::Outgoing what) { sent.push_back(what); });
    EXPECT_EQ(verdict, MediaRelayTable::Verdict::Handled) << "echoed";
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(sessions.asked, asked);
    EXPECT_EQ(table.players(), 1);
    EXPECT_EQ(feed(table, media(MediaPacketKind::Audio, 11, 12), 4001, 0), relayed);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, MediaRelayTableUnserved,
                         ::testing::Values(UnservedCase {"publisherHello", hello(MediaRole::Publish, 21, 22)},
                                           UnservedCase {"playerHello", hello(MediaRole::Play, 11, 12)},
                                           UnservedCase {"sound", media(MediaPacketKind::Audio, 11, 12)},
                                           UnservedCase {"ping", ping()}, UnservedCase {"speedProbe", "speed probe 1"}),
                         [](const auto &info) { return std::string(info.param.name); });

// An address served when its stream came in is asked about again at each
// sweep: once its socket is another user's, its streams go.
TEST(MediaRelayTableSweep, forgetsTheStreamsOfAddressesNoLongerServed)
{
    TestSessions sessions;
    std::set<MediaRelayTable::Address> unserved;
    MediaRelayTable::Admission admission = sessions.admission();
    admission.serves = [&unserved](const MediaRelayTable::Address &from) {
        return unserved.count(from) == 0;
    };
    MediaRelayTable table(admission);
    EXPECT_EQ(feed(table, hello(MediaRole::Publish, 11, 12), 4001, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12), 4002, 0), ack);
    EXPECT_EQ(feed(table, hello(MediaRole::Play, 11, 12), 4003, 0), ack);
    unserved.insert(loopbackAddress(4002));
    EXPECT_EQ(feed(table, media(MediaPacketKind::Audio, 11, 12), 4001, 0), (std::vector {relayed[0], relayed[0]}));
    table.sweep(0, 10000);
    EXPECT_EQ(feed(table, media(MediaPacketKind::Audio, 11, 12), 4001, 0), relayed);
    EXPECT_EQ(feed(table, ping(), 4002, 0), std::vector<MediaRelayTable::Outgoing> {});
    EXPECT_EQ(table.players(), 1);
}

// The relay sweeps its table by itself: a player that went away without a
// bye stops getting copies, one that keeps pinging does not.
TEST(UdpMediaRelayForget, stopsSendingToAPlayerThatFellSilent)
{
    UdpMediaRelay relay(namedSession, ownUserGate());
    relay.setForgetAfterMs(1000);
    ASSERT_TRUE(relay.start());
    RawUdpClient publisher(relay.port());
    RawUdpClient pinging(relay.port());
    RawUdpClient silent(relay.port());
    for (RawUdpClient *client : {&publisher, &pinging, &silent}) {
        const MediaRole role = client == &publisher ? MediaRole::Publish : MediaRole::Play;
        ASSERT_TRUE(client->send(hello(role, 11, 12)));
        const auto answer = client->receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(kindOf(*answer), MediaPacketKind::Ack);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(publisher.send(ping()));
        ASSERT_TRUE(pinging.send(ping()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    while (pinging.receive(quietMs) || silent.receive(quietMs)) { }

    const std::string sent = media(MediaPacketKind::Video, 11, 12);
    ASSERT_TRUE(publisher.send(sent));
    EXPECT_EQ(pinging.receive(), sent);
    EXPECT_FALSE(silent.receive(quietMs));
}

} // namespace
