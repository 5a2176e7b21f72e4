// The server goes away for 30 s under hosts that publish and play, and comes
// back on its ports. The player finds it again first; the publisher 0, 1 or
// 2 s after the player's stream list came, as two hosts that look for the
// server at their own pace do (the publisher is held meanwhile). However the
// two come back, the player plays the stream again. Every host hears its
// link go and come back, and its publication or play lose their media
// server and come back: the publisher says it publishes again, the player
// that it plays and hears the stream again. The sound a player saved takes
// as long as the room did, the outage included. One room per delay, all through the one
// outage; over TCP and over UDP.
#include "demorun.h"
#include "wavfile.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

using namespace demorun;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kOutage(30);

// A publisher and a player in a room of their own.
struct Room
{
    explicit Room(int delaySeconds)
        : publisherBack(delaySeconds)
        , name("outage-" + std::to_string(delaySeconds))
        , publisherName("alice-" + std::to_string(delaySeconds))
        , playerName("bob-" + std::to_string(delaySeconds))
    { }

    // How long after the player's stream list the publisher comes back.
    const std::chrono::seconds publisherBack;
    const std::string name;
    const std::string publisherName;
    const std::string playerName;
    ChildProcess publisher;
    ChildProcess player;
    // As patterns.
    std::string stream;
    std::string size;
    size_t framesBefore = 0;
    size_t listsBefore = 0;
    bool held = false;
    Clock::time_point listedAt;
    // When the player was first heard to play sound, and when it was told to leave.
    Clock::time_point soundFrom;
    Clock::time_point soundTo;
};

class ServerOutage : public testing::TestWithParam<Road>
{
protected:
    void SetUp() override
    {
        m_folder = (std::filesystem::temp_directory_path() / "serveroutage-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(m_folder.data()));
    }

    void TearDown() override
    {
        // A publisher still held would not hear its end.
        for (Room &room : m_rooms)
            release(room);
        std::filesystem::remove_all(m_folder);
    }

    std::string soundFile(const Room &room) const { return m_folder + "/" + room.playerName + ".wav"; }

    bool startHost(ChildProcess &host, const Room &room, const std::string &user, std::vector<std::string> role)
    {
        std::vector<std::string> arguments {"--server",    m_server.address(),   "--user",  user, "--room", room.name,
                                            "--transport", GetParam().transport, "--video", "90p"};
        arguments.insert(arguments.end(), role.begin(), role.end());
        return host.start(VQMEDIADEMO_PATH, arguments);
    }

    // Publisher first, so that the player finds the stream in its join.
    void meet(Room &room)
    {
        ASSERT_TRUE(startHost(room.publisher, room, room.publisherName, {"--publish", "--audio", "tone"}));
        std::string published;
        ASSERT_TRUE(expectLine(room.publisher, room.publisherName, R"(published \d+_\d+ \d+x\d+)", &published));
        room.stream = quoted(std::regex_replace(published, std::regex(R"(published (\S+) .*)"), "$1"));
        room.size = std::regex_replace(published, std::regex(R"(published \S+ (\S+))"), "$1");
        ASSERT_TRUE(startHost(room.player, room, room.playerName, {"--play", "--save-sound", soundFile(room)}));
    }

    // Each host hears its link go, or come back, once more.
    void expectLinkLines(const char *line, size_t count)
    {
        for (Room &room : m_rooms) {
            expectLines(room.publisher, room.publisherName, line, count);
            expectLines(room.player, room.playerName, line, count);
        }
    }

    // The saved sound lasts at least from the first sound the test saw the
    // player play to its leave (it played a little before and after), less
    // the pause it may take for a late block of the speaker.
    void expectSoundLastedTheRoomsTime(const Room &room)
    {
        std::vector<int16_t> sound;
        std::string error;
        ASSERT_TRUE(capture::readWavFile(soundFile(room), sound, error)) << error;
        const double seconds = double(sound.size()) / 16000;
        const double played = std::chrono::duration<double>(room.soundTo - room.soundFrom).count();
        EXPECT_GE(seconds, played - 1) << room.playerName << " saved " << seconds << " s of sound";
    }

    static void hold(Room &room) { room.held = ::kill(room.publisher.pid(), SIGSTOP) == 0; }

    static void release(Room &room)
    {
        if (room.held)
            ::kill(room.publisher.pid(), SIGCONT);
        room.held = false;
    }

    // Lets each publisher go once its player's stream list came and the
    // room's delay passed.
    void releasePublishers()
    {
        const auto end = Clock::now() + std::chrono::milliseconds(kStepMs);
        for (;;) {
            bool anyHeld = false;
            for (Room &room : m_rooms) {
                if (!room.held)
                    continue;
                room.player.waitForLine("(?!)", 10); // reads what came meanwhile
                const Clock::time_point now = Clock::now();
                if (room.listedAt == Clock::time_point()
                    && room.player.linesMatching("stream-list .*").size() > room.listsBefore)
                    room.listedAt = now;
                if (room.listedAt != Clock::time_point() && now - room.listedAt >= room.publisherBack)
                    release(room);
                anyHeld = anyHeld || room.held;
            }
            if (!anyHeld)
                return;
            if (Clock::now() >= end)
                break;
        }
        for (Room &room : m_rooms) {
            if (room.held)
                ADD_FAILURE() << room.playerName << " got no stream list after the server came back";
            release(room);
        }
    }

    ServerProcess m_server;
    std::string m_folder;
    std::array<Room, 3> m_rooms {Room(0), Room(1), Room(2)};
};

TEST_P(ServerOutage, PlayerPlaysAgainWhicheverHostComesBackFirst)
{
    ASSERT_TRUE(m_server.start({}));
    for (Room &room : m_rooms)
        ASSERT_NO_FATAL_FAILURE(meet(room));
    for (Room &room : m_rooms) {
        expectLine(room.player, room.playerName, "sound-in " + room.stream);
        room.soundFrom = Clock::now();
    }
    for (Room &room : m_rooms)
        expectLine(room.player, room.playerName, "frames " + room.stream + " " + room.size + " 10");
    expectLinkLines("link-up", 1);
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(m_server.vanish());
    const Clock::time_point vanished = Clock::now();
    for (Room &room : m_rooms) {
        room.framesBefore = room.player.linesMatching("frames " + room.stream + " .*").size();
        room.listsBefore = room.player.linesMatching("stream-list .*").size();
    }
    expectLinkLines("link-lost", 1);
    std::this_thread::sleep_until(vanished + kOutage);
    for (Room &room : m_rooms)
        hold(room);
    ASSERT_TRUE(m_server.start({}, m_server.ports())) << "the ports were not free again: " << m_server.ports();
    releasePublishers();

    for (Room &room : m_rooms) {
        expectLines(room.player, room.playerName, "stream-in " + room.stream + " .*", 2);
        expectLines(room.player, room.playerName, "frames " + room.stream + " .*", room.framesBefore + 1);
        expectLines(room.player, room.playerName, "media-lost " + room.stream, 1);
        expectLines(room.player, room.playerName, "playing " + room.stream, 2);
        expectLines(room.player, room.playerName, "sound-in " + room.stream, 2);
        expectLines(room.publisher, room.publisherName, "media-lost " + room.stream, 1);
        expectLines(room.publisher, room.publisherName, "published " + room.stream + " .*", 2);
    }
    expectLinkLines("link-up", 2);
    for (Room &room : m_rooms) {
        room.publisher.closeInput();
        room.player.closeInput();
        room.soundTo = Clock::now();
    }
    for (Room &room : m_rooms) {
        EXPECT_EQ(room.publisher.waitForExit(kStopMs), 0) << room.publisherName;
        EXPECT_EQ(room.player.waitForExit(kStopMs), 0) << room.playerName;
        expectNoErrors(room.publisher, room.publisherName);
        expectNoErrors(room.player, room.playerName);
        expectSoundLastedTheRoomsTime(room);
    }
    EXPECT_EQ(m_server.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, ServerOutage, testing::Values(Road {"Tcp", "tcp"}, Road {"Udp", "udp"}),
                         testing::PrintToStringParamName());

} // namespace
