// Two hosts meet in one room through sdk-server, each in its own process,
// each publishing the tone microphone beside its picture and playing the
// other's stream: each hears the other (levels above 0, the 440 Hz tone in
// the sound it played), a muted or paused sender is heard as silence, and a
// player that switches its playout off hears nothing of the stream until it
// switches it on again. Over TCP and over UDP.
#include "demorun.h"
#include "tonecheck.h"
#include "wavfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace demorun;

namespace {

constexpr double kToneHz = 440;
constexpr double kToneAmplitude = 2000;

class TwoHostsSound : public testing::TestWithParam<Road>
{
protected:
    void SetUp() override
    {
        m_folder = (std::filesystem::temp_directory_path() / "twohosts-sound-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(m_folder.data()));
        ASSERT_TRUE(m_server.start({"--seed", "1"}));
    }

    void TearDown() override
    {
        EXPECT_EQ(m_server.terminate(), 0);
        std::filesystem::remove_all(m_folder);
    }

    std::string soundFile(const std::string &user) const { return m_folder + "/" + user + ".wav"; }

    // Starts a host that publishes the sound (the tone microphone, or a
    // file) and plays.
    void startHost(ChildProcess &host, const std::string &user, const std::string &sound = "tone")
    {
        ASSERT_TRUE(host.start(VQMEDIADEMO_PATH,
                               {"--server", m_server.address(), "--user", user, "--room", "lesson-1", "--transport",
                                GetParam().transport, "--publish", "--video", "90p", "--audio", sound, "--play",
                                "--save-sound", soundFile(user)}));
    }

    // The id of the user's stream, as the listener heard the room offer it.
    static std::string streamOf(ChildProcess &listener, const std::string &who, const std::string &user)
    {
        std::string offered;
        if (!expectLine(listener, who, R"(stream-in \S+ )" + user, &offered))
            return "-";
        return std::regex_replace(offered, std::regex(R"(stream-in (\S+) .*)"), "$1");
    }

    // After the silencing command the listener hears the stream silent (a
    // whole second of it), after the restoring one loud again: a line of each
    // more than before the command.
    static void expectSilenceBetween(ChildProcess &commanded, const std::string &silencing,
                                     const std::string &restoring, ChildProcess &listener, const std::string &who,
                                     const std::string &stream)
    {
        const std::string silent = "sound-level " + stream + " 0";
        const size_t silentBefore = listener.linesMatching(silent).size();
        ASSERT_TRUE(commanded.writeLine(silencing));
        expectLines(listener, who, silent, silentBefore + 1);
        const std::string loud = "sound-level " + stream + " [1-9][0-9]*";
        const size_t loudBefore = listener.linesMatching(loud).size();
        ASSERT_TRUE(commanded.writeLine(restoring));
        expectLines(listener, who, loud, loudBefore + 1);
    }

    static void leave(ChildProcess &host, const std::string &who)
    {
        host.closeInput();
        EXPECT_EQ(host.waitForExit(kStopMs), 0) << who;
        EXPECT_EQ(host.linesMatching("saved-sound .*").size(), 1u) << who;
        expectNoErrors(host, who);
    }

    // The sound a host played, as it saved it.
    std::vector<int16_t> played(const std::string &user) const
    {
        std::vector<int16_t> sound;
        std::string error;
        EXPECT_TRUE(capture::readWavFile(soundFile(user), sound, error)) << error;
        return sound;
    }

    ServerProcess m_server;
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
    expectLine(b, "B", "sound-in " + fromA);
    expectLine(a, "A", "sound-in " + fromB);
    expectLine(b, "B", "sound-level " + fromA + " [1-9][0-9]*");
    expectLine(a, "A", "sound-level " + fromB + " [1-9][0-9]*");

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
    const std::string heard = "sound-level " + fromA + " [1-9][0-9]*";
    expectLine(b, "B", heard);
    // Two more reports, a second apart: more than a second of the file heard
    // however late the first one came into its second.
    expectLines(b, "B", heard, b.linesMatching(heard).size() + 2);
    leave(a, "A");
    leave(b, "B");
    const std::vector<int16_t> heardByB = played("bob");
    EXPECT_GE(blocksWithTone(heardByB, 1000, kToneAmplitude), 50u);
    EXPECT_EQ(blocksWithTone(heardByB, kToneHz, kToneAmplitude), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, TwoHostsSound, testing::Values(Road {"Tcp", "tcp"}, Road {"Udp", "udp"}),
                         testing::PrintToStringParamName());

} // namespace
