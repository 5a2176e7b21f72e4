// Two hosts meet in one room through sdk-server, each in its own process,
// each publishing the tone microphone beside its picture and playing the
// other's stream: each hears the other (levels above 0, the 440 Hz tone in
// the sound it played), a muted or paused sender is heard as silence, and a
// player that switches its playout off hears nothing of the stream until it
// switches it on again. Over TCP and over UDP.
#include "childprocess.h"
#include "tonecheck.h"
#include "wavfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

// Generous: a slow machine running other tests beside this one.
const int kStepMs = 30000;
const int kStopMs = 15000;
constexpr double kToneHz = 440;
constexpr double kToneAmplitude = 2000;

struct Road
{
    const char *name;
    const char *transport;
};

void PrintTo(const Road &road, std::ostream *out)
{
    *out << road.name;
}

class TwoHostsSound : public testing::TestWithParam<Road>
{
protected:
    void SetUp() override
    {
        m_folder = (std::filesystem::temp_directory_path() / "twohosts-sound-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(m_folder.data()));
        std::string ready;
        ASSERT_TRUE(m_server.start(SDK_SERVER_PATH, {"--seed", "1"}));
        ASSERT_TRUE(m_server.waitForLine(R"(ready http=\d+ .*)", kStepMs, &ready));
        m_address = "http://127.0.0.1:" + std::regex_replace(ready, std::regex(R"(ready http=(\d+) .*)"), "$1");
    }

    void TearDown() override
    {
        EXPECT_EQ(m_server.terminate(kStopMs), 0);
        std::filesystem::remove_all(m_folder);
    }

    std::string soundFile(const std::string &user) const { return m_folder + "/" + user + ".wav"; }

    // Starts a host that publishes the sound (the tone microphone, or a
    // file) and plays.
    void startHost(ChildProcess &host, const std::string &user, const std::string &sound = "tone")
    {
        ASSERT_TRUE(host.start(VQMEDIADEMO_PATH,
                               {"--server", m_address, "--user", user, "--room", "lesson-1", "--transport",
                                GetParam().transport, "--publish", "--video", "90p", "--audio", sound, "--play",
                                "--save-sound", soundFile(user)}));
    }

    // The id of the user's stream, as the listener heard the room offer it.
    static std::string streamOf(ChildProcess &listener, const std::string &who, const std::string &user)
    {
        std::string offered;
        if (!listener.waitForLine(R"(stream-in \S+ )" + user, kStepMs, &offered)) {
            ADD_FAILURE() << who << " was never offered the stream of " << user
                          << "; what it printed:" << printed(listener);
            return "-";
        }
        return std::regex_replace(offered, std::regex(R"(stream-in (\S+) .*)"), "$1");
    }

    // Waits for a line matching `pattern` among those the host prints from
    // line `from` on.
    static void expectLineFrom(ChildProcess &host, size_t from, const std::string &who, const std::string &pattern)
    {
        const std::regex wanted(pattern);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
        for (;;) {
            const std::vector<std::string> lines = host.lines();
            for (size_t i = from; i < lines.size(); ++i)
                if (std::regex_match(lines[i], wanted))
                    return;
            if (std::chrono::steady_clock::now() >= end)
                break;
            host.waitForLine("(?!)", 200); // reads what came meanwhile
        }
        ADD_FAILURE() << who << " never printed: " << pattern << "\nwhat it printed:" << printed(host);
    }

    static std::string printed(const ChildProcess &host)
    {
        std::string lines;
        for (const std::string &line : host.lines())
            lines += "\n  " + line;
        return lines;
    }

    // After the silencing command the listener hears the stream silent (a
    // whole second of it), after the restoring one loud again.
    static void expectSilenceBetween(ChildProcess &commanded, const std::string &silencing,
                                     const std::string &restoring, ChildProcess &listener, const std::string &who,
                                     const std::string &stream)
    {
        size_t mark = listener.lines().size();
        ASSERT_TRUE(commanded.writeLine(silencing));
        expectLineFrom(listener, mark, who, "sound-level " + stream + " 0");
        mark = listener.lines().size();
        ASSERT_TRUE(commanded.writeLine(restoring));
        expectLineFrom(listener, mark, who, "sound-level " + stream + " [1-9][0-9]*");
    }

    static void leave(ChildProcess &host, const std::string &who)
    {
        host.closeInput();
        EXPECT_EQ(host.waitForExit(kStopMs), 0) << who;
        EXPECT_EQ(host.linesMatching("saved-sound .*").size(), 1u) << who;
        for (const std::string &line : host.linesMatching("error .*"))
            ADD_FAILURE() << who << ": " << line;
    }

    // The sound a host played, as it saved it.
    std::vector<int16_t> played(const std::string &user) const
    {
        std::vector<int16_t> sound;
        std::string error;
        EXPECT_TRUE(capture::readWavFile(soundFile(user), sound, error)) << error;
        return sound;
    }

    ChildProcess m_server;
    std::string m_address;
    std::string m_folder;
};

// The longest run of 20 ms blocks without the tone.
size_t longestSilence(const std::vector<int16_t> &sound)
{
    size_t longest = 0;
    size_t run = 0;
    for (size_t start = 0; start + 320 <= sound.size(); start += 320) {
        run = toneAmplitude(sound.data() + start, 320, kToneHz) > kToneAmplitude ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST_P(TwoHostsSound, HearEachOtherAndTheSwitches)
{
    ChildProcess a;
    startHost(a, "alice");
    ChildProcess b;
    startHost(b, "bob");
    const std::string fromA = streamOf(b, "B", "alice");
    const std::string fromB = streamOf(a, "A", "bob");
    expectLineFrom(b, 0, "B", "sound-in " + fromA);
    expectLineFrom(a, 0, "A", "sound-in " + fromB);
    expectLineFrom(b, 0, "B", "sound-level " + fromA + " [1-9][0-9]*");
    expectLineFrom(a, 0, "A", "sound-level " + fromB + " [1-9][0-9]*");

    expectSilenceBetween(a, "mute on", "mute off", b, "B", fromA);
    expectSilenceBetween(a, "send-audio off", "send-audio on", b, "B", fromA);
    expectSilenceBetween(b, "play-audio off", "play-audio on", b, "B", fromA);

    leave(a, "A");
    leave(b, "B");
    const std::vector<int16_t> heardByA = played("alice");
    const std::vector<int16_t> heardByB = played("bob");
    // B heard A for seconds, and the silences of the mute and the pause, a
    // whole second each at least; A heard B nearly all the while.
    EXPECT_GE(blocksWithTone(heardByB, kToneHz, kToneAmplitude), 100u);
    EXPECT_GE(longestSilence(heardByB), 50u);
    EXPECT_GE(heardByA.size() / 320, 100u);
    EXPECT_GE(10 * blocksWithTone(heardByA, kToneHz, kToneAmplitude), 8 * (heardByA.size() / 320));
}

// A host publishes a WAV file's sound (a second of 1000 Hz, over and over)
// in place of a microphone's; the other hears it.
TEST_P(TwoHostsSound, HearAFilesSound)
{
    std::vector<int16_t> second(16000);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = int16_t(std::lround(6000 * std::sin(2 * M_PI * 1000 * double(i) / 16000)));
    std::string error;
    const std::string file = m_folder + "/second.wav";
    ASSERT_TRUE(capture::writeWavFile(file, second, error)) << error;
    ChildProcess a;
    startHost(a, "alice", file);
    ChildProcess b;
    startHost(b, "bob");
    const std::string fromA = streamOf(b, "B", "alice");
    expectLineFrom(b, 0, "B", "sound-level " + fromA + " [1-9][0-9]*");
    const size_t mark = b.lines().size();
    expectLineFrom(b, mark, "B", "sound-level " + fromA + " [1-9][0-9]*");
    leave(a, "A");
    leave(b, "B");
    const std::vector<int16_t> heardByB = played("bob");
    EXPECT_GE(blocksWithTone(heardByB, 1000, kToneAmplitude), 50u);
    EXPECT_EQ(blocksWithTone(heardByB, kToneHz, kToneAmplitude), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, TwoHostsSound, testing::Values(Road {"Tcp", "tcp"}, Road {"Udp", "udp"}),
                         [](const testing::TestParamInfo<Road> &info) { return info.param.name; });

} // namespace
