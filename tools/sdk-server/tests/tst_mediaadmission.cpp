// The media relay's admission against the hub's own sessions and media ids:
// who may play, and who may publish under which ids.
#include "fakeframesession.h"
#include "loopbackaddress.h"
#include "mediaadmission.h"
#include "signallinghub.h"

#include "signal/signalframe.h"
#include "util/mediakey.h"
#include "util/sdkjson.h"
#include "v3/entity/signalbodies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <thread>

using namespace sdkserver;

namespace {

using Sent = std::vector<MediaRelayTable::Outgoing>;
const Sent ack {MediaRelayTable::Outgoing::Ack};
const Sent relayed {MediaRelayTable::Outgoing::Relayed};
const Sent byeOnly {MediaRelayTable::Outgoing::Bye};

std::string userDataOf(const std::string &sessionId, const std::string &key)
{
    return R"({"media_key":")" + key + R"(","session_id":")" + sessionId + R"(","user_id":"u"})";
}

MediaPacket helloOf(MediaRole role, uint32_t vid, uint32_t aid, const std::string &userData)
{
    MediaPacket hello;
    hello.kind = MediaPacketKind::Hello;
    hello.role = role;
    hello.mediaType = 3;
    hello.vid = vid;
    hello.aid = aid;
    hello.userData = userData;
    return hello;
}

MediaPacket soundOf(uint32_t vid, uint32_t aid)
{
    MediaPacket sound;
    sound.kind = MediaPacketKind::Audio;
    sound.vid = vid;
    sound.aid = aid;
    sound.sampleCount = kMaxMediaAudioSamples;
    sound.samples.fill(1000);
    return sound;
}

// Hosts of one room as the hub greets them, and a relay table that asks the
// hub about every hello.
class MediaAdmissionTest : public ::testing::Test
{
protected:
    struct Host
    {
        std::shared_ptr<FakeFrameSession> link;
        zorvi::SignalSession session;
    };

    // A host of `user` greeted with a new session and in `room` (none when
    // empty).
    Host arrive(const std::string &user, const std::string &room = "r")
    {
        Host host {std::make_shared<FakeFrameSession>(user), {}};
        m_hub.onOpened(host.link);
        host.session = zorvi::readSignalSession(host.link->framesOf(zorvi::MsgSessionAck).at(0).body);
        EXPECT_TRUE(m_hub
                        .change([&](RoomState &state, Pushes &out) {
                            state.setLogin(host.session.session_id, {"", user, ""});
                            return room.empty() ? Outcome() : state.join(host.session.session_id, room, "", out);
                        })
                        .ok());
        return host;
    }
    std::vector<uint32_t> mediaIds(const Host &host, int count)
    {
        const Outcome outcome
            = m_hub.change([&](RoomState &state, Pushes &) { return state.mediaIds(host.session.session_id, count); });
        EXPECT_TRUE(outcome.ok()) << outcome.errormsg;
        std::vector<uint32_t> ids;
        for (const Json::Value &id : outcome.reply)
            ids.push_back(id.asUInt());
        return ids;
    }
    // The host's stream entry in the room, as the SDK publishes one.
    void publishEntry(const Host &host, uint32_t vid, uint32_t aid)
    {
        Json::Value info(Json::objectValue);
        info["vid"] = vid;
        info["aid"] = aid;
        Json::Value stream(Json::objectValue);
        stream["session_id"] = host.session.session_id;
        stream["stream_info"] = zorvi::jsonToText(info);
        const Outcome outcome = m_hub.change([&](RoomState &state, Pushes &out) {
            return state.addStatus(host.session.session_id, "stream", zorvi::jsonToText(stream), out);
        });
        EXPECT_TRUE(outcome.ok()) << outcome.errormsg;
    }
    std::string userData(const Host &host) const
    {
        return userDataOf(host.session.session_id,
                          zorvi::mediaKey(host.session.session_id, host.session.session_token));
    }
    Sent feed(const MediaPacket &packet, uint16_t fromPort)
    {
        std::vector<uint8_t> bytes;
        writeMediaPacket(packet, bytes);
        Sent sent;
        m_table->handle(bytes.data(), bytes.size(), loopbackAddress(fromPort), 0,
                        [&sent](const uint8_t *, size_t, const MediaRelayTable::Address &,
                                MediaRelayTable::Outgoing what) { sent.push_back(what); });
        return sent;
    }
    Sent publish(const Host &host, uint32_t vid, uint32_t aid, uint16_t fromPort)
    {
        return feed(helloOf(MediaRole::Publish, vid, aid, userData(host)), fromPort);
    }
    Sent play(const Host &host, uint32_t vid, uint32_t aid, uint16_t fromPort)
    {
        return feed(helloOf(MediaRole::Play, vid, aid, userData(host)), fromPort);
    }
    // As the relay does after a restart: nothing held.
    void restartRelay() { m_table = std::make_unique<MediaRelayTable>(mediaAdmission(m_hub)); }

    SignallingHub m_hub {1};
    std::unique_ptr<MediaRelayTable> m_table = std::make_unique<MediaRelayTable>(mediaAdmission(m_hub));
};

// A hello proves the open session it names by the key made with that
// session's token, and by nothing else.
TEST_F(MediaAdmissionTest, AHelloProvesItsSessionByItsKey)
{
    const Host hostOfA = arrive("a");
    const zorvi::SignalSession a = hostOfA.session;
    const zorvi::SignalSession b = arrive("b").session;
    publishEntry(hostOfA, 1, 2);
    const MediaRelayTable::Admission admission = mediaAdmission(m_hub);
    const auto admit = [&](const std::string &data) {
        return admission.admit(helloOf(MediaRole::Play, 1, 2, data));
    };
    EXPECT_EQ(admit(userDataOf(a.session_id, zorvi::mediaKey(a.session_id, a.session_token))), a.session_id);
    const std::vector<std::string> refused {
        userDataOf(a.session_id, zorvi::mediaKey(a.session_id, b.session_token)),
        userDataOf(a.session_id, zorvi::mediaKey(b.session_id, b.session_token)),
        userDataOf(a.session_id, ""),
        userDataOf("gone", zorvi::mediaKey("gone", a.session_token)),
        R"({"session_id":")" + a.session_id + R"("})",
        "not json",
        "",
    };
    for (const std::string &data : refused)
        EXPECT_EQ(admit(data), std::nullopt) << data;
}

// The hub's lock held by another thread, as a hub busy with a room would,
// until the object goes.
class HubHeld
{
public:
    explicit HubHeld(SignallingHub &hub)
        : m_holder([&hub, this] {
            hub.change([this](RoomState &, Pushes &) {
                m_held.set_value();
                m_release.get_future().wait();
                return true;
            });
        })
    {
        m_held.get_future().wait();
    }
    ~HubHeld()
    {
        m_release.set_value();
        m_holder.join();
    }

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
    std::thread m_holder;
};

struct MisshapenCase
{
    const char *name;
    std::string userData;
};

void PrintTo(const MisshapenCase &c, std::ostream *out)
{
    *out << c.name;
}

class MediaAdmissionMisshapen : public MediaAdmissionTest, public ::testing::WithParamInterface<MisshapenCase>
{
};

// A hello whose user data has not the shape the SDK sends is refused on
// its own look, before the hub's lock and the key are asked for, so a
// flood of them costs the hub nothing.
TEST_P(MediaAdmissionMisshapen, IsRefusedWithoutTheHub)
{
    const MediaRelayTable::Admission admission = mediaAdmission(m_hub);
    const MediaPacket hello = helloOf(MediaRole::Publish, 1, 2, GetParam().userData);
    std::future<std::optional<std::string>> verdict;
    {
        const HubHeld busy(m_hub);
        verdict = std::async(std::launch::async, [&] { return admission.admit(hello); });
        ASSERT_EQ(verdict.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the admission waited for the hub";
    }
    EXPECT_EQ(verdict.get(), std::nullopt);
}

const std::string shapedKey(zorvi::kMediaKeyChars, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaAdmissionMisshapen,
    ::testing::Values(MisshapenCase {"longerThanAPacketHolds",
                                     "{" + std::string(kMaxMediaUserDataBytes, ' ')
                                         + userDataOf("s1", shapedKey).substr(1)},
                      MisshapenCase {"notAnObjectAtItsEnds", " " + userDataOf("s1", shapedKey)},
                      MisshapenCase {"keyTooShort", userDataOf("s1", shapedKey.substr(1))},
                      MisshapenCase {"keyNotLowerCaseHex", userDataOf("s1", std::string(zorvi::kMediaKeyChars, 'A'))},
                      MisshapenCase {"noSessionId", userDataOf("", shapedKey)},
                      MisshapenCase {"sessionIdTooLong", userDataOf(std::string(65, 's'), shapedKey)}),
    [](const auto &info) { return std::string(info.param.name); });

enum class Stranger {
    // Learns the next ids from one of its own and claims them first.
    BeforeThePublisher,
    // Claims them when the relay restarted and holds nothing.
    AfterARelayRestart,
    // Names them in a stream entry of its own.
    PublishingAnEntryOfThem,
};

void PrintTo(Stranger when, std::ostream *out)
{
    *out << (when == Stranger::BeforeThePublisher       ? "beforeThePublisher"
                 : when == Stranger::AfterARelayRestart ? "afterARelayRestart"
                                                        : "publishingAnEntryOfThem");
}

class MediaAdmissionStranger : public MediaAdmissionTest, public ::testing::WithParamInterface<Stranger>
{
};

// Ids the hub handed one session are that session's to publish under: a
// stranger's publish hello for them goes unanswered and its sound goes no
// further, whenever it comes, while their own publisher gets in and is heard.
TEST_P(MediaAdmissionStranger, CannotPublishUnderAnotherSessionsIds)
{
    const Host alice = arrive("alice");
    const Host bob = arrive("bob");
    const Host mallory = arrive("mallory");
    const uint32_t next = mediaIds(mallory, 1).at(0) + 1;
    std::vector<uint32_t> ids {next, next + 1};
    switch (GetParam()) {
    case Stranger::BeforeThePublisher:
        EXPECT_EQ(publish(mallory, next, next + 1, 4009), Sent {});
        ids = mediaIds(alice, 2);
        EXPECT_EQ(ids, (std::vector<uint32_t> {next, next + 1}));
        break;
    case Stranger::AfterARelayRestart:
        ids = mediaIds(alice, 2);
        EXPECT_EQ(publish(alice, ids[0], ids[1], 4001), ack);
        restartRelay();
        break;
    case Stranger::PublishingAnEntryOfThem:
        ids = mediaIds(alice, 2);
        publishEntry(mallory, ids[0], ids[1]);
        break;
    }
    EXPECT_EQ(publish(mallory, ids[0], ids[1], 4009), Sent {});
    EXPECT_EQ(feed(soundOf(ids[0], ids[1]), 4009), byeOnly);
    EXPECT_EQ(publish(alice, ids[0], ids[1], 4001), ack);
    publishEntry(alice, ids[0], ids[1]);
    EXPECT_EQ(play(bob, ids[0], ids[1], 4002), ack);
    EXPECT_EQ(play(mallory, ids[0], ids[1], 4009), ack);
    EXPECT_EQ(feed(soundOf(ids[0], ids[1]), 4001), (Sent {relayed[0], relayed[0]}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaAdmissionStranger,
                         ::testing::Values(Stranger::BeforeThePublisher, Stranger::AfterARelayRestart,
                                           Stranger::PublishingAnEntryOfThem),
                         testing::PrintToStringParamName());

struct PlayerCase
{
    const char *name;
    std::string room; // the player's
    int idOffset; // from the published ids
    bool answered;
};

void PrintTo(const PlayerCase &c, std::ostream *out)
{
    *out << c.name;
}

class MediaAdmissionPlayer : public MediaAdmissionTest, public ::testing::WithParamInterface<PlayerCase>
{
};

// A player is let in only to a stream published in its own room: a session
// in another room or in none, or one guessing ids, is not, and hears nothing.
TEST_P(MediaAdmissionPlayer, PlaysOnlyAStreamOfItsOwnRoom)
{
    const PlayerCase &c = GetParam();
    const Host alice = arrive("alice");
    const std::vector<uint32_t> ids = mediaIds(alice, 2);
    EXPECT_EQ(publish(alice, ids[0], ids[1], 4001), ack);
    publishEntry(alice, ids[0], ids[1]);
    const Host player = arrive("player", c.room);
    const uint32_t vid = ids[0] + uint32_t(c.idOffset);
    const uint32_t aid = ids[1] + uint32_t(c.idOffset);
    EXPECT_EQ(play(player, vid, aid, 4002), c.answered ? ack : Sent {});
    EXPECT_EQ(play(player, 0, aid, 4003), c.answered ? ack : Sent {}) << "sound only";
    EXPECT_EQ(feed(soundOf(ids[0], ids[1]), 4001), c.answered ? (Sent {relayed[0], relayed[0]}) : Sent {});
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaAdmissionPlayer,
                         ::testing::Values(PlayerCase {"sameRoom", "r", 0, true},
                                           PlayerCase {"anotherRoom", "q", 0, false},
                                           PlayerCase {"noRoom", "", 0, false},
                                           PlayerCase {"sameRoomIdsNotPublished", "r", -2, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ComebackCase
{
    const char *name;
    bool oldSessionClosed;
    // Another member names the ids in a stream entry of its own and says
    // hello under them before the publisher is back.
    bool strangerFirst;
    bool publishedAgain; // the new session's stream entry names the ids
    bool answered;
    // Sessions of other users that take ids and close in the room while the
    // publisher is away.
    size_t throwawaysBetween = 0;
};

void PrintTo(const ComebackCase &c, std::ostream *out)
{
    *out << c.name;
}

class MediaAdmissionComeback : public MediaAdmissionTest, public ::testing::WithParamInterface<ComebackCase>
{
};

// A publisher whose signalling session changed publishes its stream again
// under its new session, once the hub has closed the old one; its new
// hello takes over from the old entry, whose link still pings, and the sweep
// forgets whatever the closed session held. The ids stay its user's in the
// meantime, however many other users' sessions come and go: another member
// who names them first is refused and not heard.
TEST_P(MediaAdmissionComeback, ThePublishersNewSessionTakesItsStreamBack)
{
    const ComebackCase &c = GetParam();
    const Host old = arrive("alice");
    const Host bob = arrive("bob");
    const Host mallory = arrive("mallory");
    const std::vector<uint32_t> ids = mediaIds(old, 2);
    EXPECT_EQ(publish(old, ids[0], ids[1], 4001), ack);
    publishEntry(old, ids[0], ids[1]);
    EXPECT_EQ(play(bob, ids[0], ids[1], 4002), ack);
    if (c.oldSessionClosed)
        m_hub.onClosed(old.link);
    for (size_t i = 0; i < c.throwawaysBetween; ++i) {
        const Host throwaway = arrive("throwaway" + std::to_string(i));
        mediaIds(throwaway, 2);
        m_hub.onClosed(throwaway.link);
    }
    if (c.strangerFirst) {
        publishEntry(mallory, ids[0], ids[1]);
        EXPECT_EQ(publish(mallory, ids[0], ids[1], 4009), Sent {});
        EXPECT_EQ(feed(soundOf(ids[0], ids[1]), 4009), byeOnly);
    }
    const Host renewed = arrive("alice");
    if (c.publishedAgain)
        publishEntry(renewed, ids[0], ids[1]);
    feed(soundOf(ids[0], ids[1]), 4001);

    EXPECT_EQ(publish(renewed, ids[0], ids[1], 4005), c.answered ? ack : Sent {});
    EXPECT_EQ(feed(soundOf(ids[0], ids[1]), 4005), c.answered ? relayed : byeOnly);
    m_table->sweep(0, 10000);
    EXPECT_EQ(feed(soundOf(ids[0], ids[1]), 4001), c.oldSessionClosed ? byeOnly : relayed);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaAdmissionComeback,
                         ::testing::Values(ComebackCase {"oldClosedAndPublishedAgain", true, false, true, true},
                                           ComebackCase {"notPublishedAgain", true, false, false, false},
                                           ComebackCase {"oldStillOpen", false, false, true, false},
                                           ComebackCase {"anotherMemberFirst", true, true, true, true},
                                           ComebackCase {"anotherMemberFirstAfterThrowaways", true, true, true, true,
                                                         MediaIdHolders::maxKeptUsersPerRoom}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
