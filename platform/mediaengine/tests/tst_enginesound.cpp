// The local engine's sound through a media server stand-in on 127.0.0.1:
// the tone microphone published, played back on a speaker that records what
// it is given, with the switches that decide what is heard, outside sound
// mixed in, a speaker that goes away and pieces of sound that come odd,
// late, twice or never.
#include "enginerecorder.h"
#include "linuxaveengine.h"
#include "mediapacket.h"
#include "mediaserverfake.h"
#include "pacedworker.h"
#include "testdevices.h"
#include "tonecheck.h"
#include "tonemicrophone.h"
#include "udplink.h"
#include "wavfile.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr size_t kBlock = 320;
constexpr double kToneHz = capture::ToneMicrophone::kFrequencyHz;
constexpr double kOutsideHz = 1000;
// A block holds a frequency when it comes this loud (the tone microphone's
// amplitude is 8000, the outside sound's 6000; a 440 Hz tone's leak into
// 1000 Hz stays far below).
constexpr double kHeard = 2000;

// Whether at least half the sound's blocks hold the frequency; false for no sound.
bool holds(const std::vector<int16_t> &sound, double frequencyHz)
{
    const size_t blocks = sound.size() / kBlock;
    return blocks > 0 && 2 * blocksWithTone(sound, frequencyHz, kHeard) >= blocks;
}

std::vector<int16_t> sine(double frequencyHz, int amplitude, size_t count)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * frequencyHz * double(i) / kRate)));
    return samples;
}

class EngineSound : public testing::Test
{
protected:
    void SetUp() override
    {
        LinuxAveEngineOptions options;
        options.cameras = std::make_shared<std::vector<std::shared_ptr<capture::CameraProvider>>>();
        options.audio = std::make_shared<std::vector<std::shared_ptr<capture::AudioProvider>>>(
            std::vector<std::shared_ptr<capture::AudioProvider>> {std::make_shared<capture::ToneMicrophoneProvider>(),
                                                                  speaker});
        options.timings.joinTimeoutMs = 3000;
        options.timings.audioMs = 60;
        engine = startRecordedEngine(options, recorder);
        ASSERT_TRUE(engine);
        ASSERT_GT(server.port(), 0);
    }
    void TearDown() override { engine.reset(); }

    // A sound-only publication of the tone microphone.
    int publishTone(unsigned vid, unsigned aid)
    {
        int handle = 0;
        EXPECT_EQ(engine->AveStartPublishStream(&handle, 1, vid, aid, 1, 2, 13, 800, 0, 0, 0, "{}", "127.0.0.1",
                                                server.port()),
                  0);
        EXPECT_EQ(engine->AveSetRecordingDevice(0, 2), 0);
        EXPECT_EQ(engine->AveSetAudioSendCodec(handle, 13), 0);
        EXPECT_EQ(engine->AveStartAudioSend(handle), 0);
        return handle;
    }
    // Plays the sound of aid on the recording speaker.
    int playSound(unsigned localeAid, unsigned vid, unsigned aid)
    {
        int handle = 0;
        EXPECT_EQ(engine->AveStartPlayStream(&handle, 1, 0, localeAid, vid, aid, 1, 2, 800, 0, 0, 13, "{}", "127.0.0.1",
                                             server.port()),
                  0);
        EXPECT_EQ(engine->AveSetPlayoutDevice(0), 0);
        EXPECT_EQ(engine->AveStartAudioReceive(handle), 0);
        EXPECT_EQ(engine->AveStartAudioPlayout(handle), 0);
        return handle;
    }

    // What the engine plays from now on for about milliseconds (less when
    // it plays nothing).
    std::vector<int16_t> heardFor(int milliseconds)
    {
        const size_t mark = recorder.seen.value().remotePcm.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        const std::vector<int16_t> pcm = recorder.seen.value().remotePcm;
        return std::vector<int16_t>(pcm.begin() + long(mark), pcm.end());
    }
    // Until the last 100 ms played hold the frequency.
    bool waitUntilHeard(double frequencyHz)
    {
        return recorder.seen.waitUntil([&](const Seen &s) {
            if (s.remotePcm.size() < 5 * kBlock)
                return false;
            return holds(std::vector<int16_t>(s.remotePcm.end() - 5 * kBlock, s.remotePcm.end()), frequencyHz);
        });
    }

    sdktest::MediaServerFake server;
    std::shared_ptr<RecordingSpeakerProvider> speaker = std::make_shared<RecordingSpeakerProvider>();
    Recorder recorder;
    std::unique_ptr<AveEngine> engine;
};

// The tone microphone under test gives its level at the engine's volume and
// gain, and its sound, until the test is closed.
struct MicrophoneCase
{
    const char *name;
    int volume;
    float gain;
    int level;
};

class MicrophoneTest : public EngineSound, public testing::WithParamInterface<MicrophoneCase>
{
};

TEST_P(MicrophoneTest, LevelOfTheToneMicrophone)
{
    ASSERT_EQ(engine->AveSetMicVolume(GetParam().volume), 0);
    ASSERT_EQ(engine->AveSetAudioDigitalAgc(GetParam().gain), 0);
    int handle = -1;
    ASSERT_EQ(engine->AveOpenAudioRecordingDevice(&handle, 0), 0);
    ASSERT_TRUE(recorder.seen.waitUntil([](const Seen &s) { return s.micLevels.size() >= 3; }));
    EXPECT_NEAR(recorder.seen.value().micLevels.back(), GetParam().level, 1);
    const std::vector<int16_t> local = recorder.seen.value().localPcm;
    EXPECT_TRUE(holds(local, kToneHz));

    ASSERT_EQ(engine->AveCloseAudioRecordingDevice(handle, 0), 0);
    const size_t levels = recorder.seen.value().micLevels.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(recorder.seen.value().micLevels.size(), levels);
    EXPECT_EQ(engine->AveCloseAudioRecordingDevice(handle, 0), AveErrUnknownHandle);
}

INSTANTIATE_TEST_SUITE_P(Settings, MicrophoneTest,
                         testing::Values(MicrophoneCase {"asCaptured", 255, 1.0f, 62},
                                         MicrophoneCase {"quieterButGained", 64, 2.0f, 31}),
                         [](const testing::TestParamInfo<MicrophoneCase> &info) { return info.param.name; });

// A published tone is heard at the player with its level; each switch on
// the way decides whether it still is, and whether silence still comes with
// its level (0) or nothing comes at all.
enum class Heard { Tone, Silence, Nothing };

struct SwitchCase
{
    const char *name;
    std::function<void(AveEngine &, int publication, int play)> change;
    Heard heard;
};

class SoundSwitch : public EngineSound, public testing::WithParamInterface<SwitchCase>
{
};

TEST_P(SoundSwitch, DecidesWhetherTheToneIsHeard)
{
    const int publication = publishTone(10, 11);
    const int play = playSound(21, 0, 11);
    ASSERT_TRUE(waitUntilHeard(kToneHz));
    ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
        auto found = s.remoteVolumes.find(play);
        return found != s.remoteVolumes.end() && !found->second.empty() && found->second.back() > 0;
    }));

    GetParam().change(*engine, publication, play);
    heardFor(300); // what was on its way
    const auto levels = [&] {
        return recorder.seen.value().remoteVolumes.at(play);
    };
    const size_t levelsBefore = levels().size();
    const std::vector<int16_t> after = heardFor(600);
    const std::vector<int> levelsSince = levels();
    const std::vector<int> levelsAfter(levelsSince.begin() + long(levelsBefore), levelsSince.end());
    switch (GetParam().heard) {
    case Heard::Tone:
        EXPECT_TRUE(holds(after, kToneHz));
        ASSERT_FALSE(levelsAfter.empty());
        EXPECT_GT(levelsAfter.back(), 0);
        break;
    case Heard::Silence:
        EXPECT_EQ(blocksWithTone(after, kToneHz, kHeard / 10), 0u) << after.size() << " samples heard";
        EXPECT_FALSE(levelsAfter.empty());
        EXPECT_EQ(std::count(levelsAfter.begin(), levelsAfter.end(), 0), long(levelsAfter.size()));
        break;
    case Heard::Nothing:
        EXPECT_EQ(blocksWithTone(after, kToneHz, kHeard / 10), 0u) << after.size() << " samples heard";
        EXPECT_TRUE(levelsAfter.empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SoundSwitch,
    testing::Values(
        SwitchCase {"asIs", [](AveEngine &, int, int) {}, Heard::Tone},
        SwitchCase {"microphoneMuted", [](AveEngine &e, int p, int) { e.AveEnableMixMicMute(p, 1); }, Heard::Silence},
        SwitchCase {"sendPaused", [](AveEngine &e, int p, int) { e.AveAudioSendPause(p, 0); }, Heard::Nothing},
        SwitchCase {"sendPausedAndResumed",
                    [](AveEngine &e, int p, int) {
                        e.AveAudioSendPause(p, 0);
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        e.AveAudioSendPause(p, 1);
                    },
                    Heard::Tone},
        SwitchCase {"sendStopped", [](AveEngine &e, int p, int) { e.AveStopAudioSend(p); }, Heard::Nothing},
        SwitchCase {"microphoneSilenced", [](AveEngine &e, int, int) { e.AveSetMicVolume(0); }, Heard::Silence},
        SwitchCase {"speakerSilenced", [](AveEngine &e, int, int) { e.AveSetSpeakerVolume(0); }, Heard::Silence},
        SwitchCase {"playoutStopped", [](AveEngine &e, int, int p) { e.AveStopAudioPlayout(p); }, Heard::Silence},
        SwitchCase {"receiveStopped", [](AveEngine &e, int, int p) { e.AveStopAudioReceive(p); }, Heard::Nothing}),
    [](const testing::TestParamInfo<SwitchCase> &info) { return info.param.name; });

// Outside sound put into the mixer is sent with the microphone's, or in its
// place, at its scale, and only while the outside input is on.
struct MixCase
{
    const char *name;
    bool input;
    bool outsideOnly;
    float scale;
    int putResult;
    bool toneHeard;
    bool outsideHeard;
};

class OutsideSound : public EngineSound, public testing::WithParamInterface<MixCase>
{
};

TEST_P(OutsideSound, IsMixedIntoWhatIsSent)
{
    const MixCase &c = GetParam();
    const int publication = publishTone(30, 31);
    const int play = playSound(41, 0, 31);
    ASSERT_GT(play, 0);
    ASSERT_TRUE(waitUntilHeard(kToneHz));
    ASSERT_EQ(engine->AveExternalMeidaAudioInput(c.input), 0);
    ASSERT_EQ(engine->AveExternalPcmCapture(publication, c.outsideOnly), 0);
    ASSERT_EQ(engine->AveSetMixVolumeScaling(c.scale), 0);

    // A second and a half in pieces that end inside a sample, as a host may
    // hand them.
    const std::vector<int16_t> outside = sine(kOutsideHz, 6000, 75 * kBlock);
    const auto *bytes = reinterpret_cast<const unsigned char *>(outside.data());
    const int length = int(outside.size() * sizeof(int16_t));
    for (int offset = 0; offset < length; offset += 1001)
        ASSERT_EQ(engine->AveInPutPCMToMix(bytes + offset, std::min(1001, length - offset), 16000, 1, 2), c.putResult);
    EXPECT_EQ(engine->AveInPutPCMToMix(bytes, 640, 8000, 1, 2), AveErrInvalidArgument);

    heardFor(200);
    const std::vector<int16_t> heard = heardFor(600);
    const size_t blocks = heard.size() / kBlock;
    EXPECT_EQ(holds(heard, kToneHz), c.toneHeard) << blocksWithTone(heard, kToneHz, kHeard) << " of " << blocks;
    EXPECT_EQ(holds(heard, kOutsideHz), c.outsideHeard)
        << blocksWithTone(heard, kOutsideHz, kHeard) << " of " << blocks;
}

INSTANTIATE_TEST_SUITE_P(Mixes, OutsideSound,
                         testing::Values(MixCase {"mixed", true, false, 1.0f, AveOk, true, true},
                                         MixCase {"inPlaceOfTheMicrophone", true, true, 1.0f, AveOk, false, true},
                                         MixCase {"scaledToNothing", true, false, 0.0f, AveOk, true, false},
                                         MixCase {"inputOff", false, false, 1.0f, AveErrWrongState, true, false}),
                         [](const testing::TestParamInfo<MixCase> &info) { return info.param.name; });

// The speaker test plays its file until it is closed; a file that is no
// sound plays nothing.
TEST_F(EngineSound, SpeakerTestPlaysItsFile)
{
    std::string folder = (std::filesystem::temp_directory_path() / "enginesound-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folder.data()));
    const std::string file = folder + "/test.wav";
    std::string error;
    ASSERT_TRUE(capture::writeWavFile(file, sine(kOutsideHz, 6000, 4 * kBlock), error)) << error;
    int handle = -1;
    EXPECT_EQ(engine->AveOpenPlayoutDevice(&handle, 0, (folder + "/none.wav").c_str()), AveErrInvalidArgument);
    ASSERT_EQ(engine->AveOpenPlayoutDevice(&handle, 0, file.c_str()), 0);
    EXPECT_TRUE(recorder.seen.waitUntil([](const Seen &s) {
        return s.remotePcm.size() >= 10 * kBlock
            && holds(std::vector<int16_t>(s.remotePcm.end() - 10 * kBlock, s.remotePcm.end()), kOutsideHz);
    }));
    ASSERT_EQ(engine->AveClosePlayoutDevice(handle, 0), 0);
    EXPECT_TRUE(heardFor(200).size() <= kBlock);
    EXPECT_EQ(engine->AveClosePlayoutDevice(handle, 0), AveErrUnknownHandle);
    std::filesystem::remove_all(folder);
}

// A speaker that goes away while it plays is reported once, however many
// blocks it refuses since; played again, it is reported again.
TEST_F(EngineSound, SpeakerThatGoesAwayRaisesTheAudioDeviceError)
{
    publishTone(50, 51);
    const int play = playSound(61, 0, 51);
    ASSERT_TRUE(waitUntilHeard(kToneHz));
    speaker->state->update([](RecordingSpeaker::State &s) { s.refusal = capture::CaptureError::NoDevice; });
    ASSERT_TRUE(recorder.seen.waitUntil([](const Seen &s) { return !s.audioErrors.empty(); }));
    heardFor(300);
    EXPECT_EQ(recorder.seen.value().audioErrors, std::vector<int> {10019});

    ASSERT_EQ(engine->AveStopAudioPlayout(play), 0);
    ASSERT_EQ(engine->AveStartAudioPlayout(play), 0);
    EXPECT_TRUE(recorder.seen.waitUntil([](const Seen &s) { return s.audioErrors.size() == 2; }));
}

// A publisher or player of its own on 127.0.0.1, sending raw pieces of
// sound or reading those relayed to it.
class RawClient
{
public:
    RawClient(int port, unsigned aid, MediaRole role)
        : m_link(UdpLink::connect("127.0.0.1", port))
        , m_aid(aid)
        , m_role(role)
    { }
    bool join()
    {
        MediaPacket packet;
        packet.kind = MediaPacketKind::Hello;
        packet.role = m_role;
        packet.mediaType = 1;
        packet.aid = m_aid;
        return m_link && send(packet);
    }
    void piece(uint32_t start, uint32_t sequence, size_t count, int16_t value)
    {
        MediaPacket sound;
        sound.kind = MediaPacketKind::Audio;
        sound.aid = m_aid;
        sound.sequenceStart = start;
        sound.sequence = sequence;
        sound.sampleCount = count;
        sound.samples.fill(value);
        send(sound);
    }
    // The next piece of sound relayed to this player; nothing within 20 s.
    std::optional<MediaPacket> nextSound()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<uint8_t> buffer(kMaxMediaPacketBytes);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready {m_link->fd(), POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            size_t size = 0;
            if (m_link->receive(buffer.data(), buffer.size(), size) != UdpLink::Receive::Datagram)
                continue;
            MediaPacket packet;
            if (readMediaPacket(buffer.data(), size, packet) == MediaPacketError::None
                && packet.kind == MediaPacketKind::Audio)
                return packet;
        }
        return std::nullopt;
    }

private:
    bool send(const MediaPacket &packet)
    {
        writeMediaPacket(packet, m_bytes);
        return m_link->send(m_bytes.data(), m_bytes.size());
    }

    std::unique_ptr<UdpLink> m_link;
    const unsigned m_aid;
    const MediaRole m_role;
    std::vector<uint8_t> m_bytes;
};

// Each publication numbers its sound from a start of its own, drawn where
// nobody can foretell it (neither counted nor taken from a clock), so a
// player tells a publisher that started again from the late pieces of the
// one before, and no one else sends pieces it takes for the publisher's.
TEST_F(EngineSound, EachPublicationStartsItsSoundAnew)
{
    std::vector<uint32_t> starts;
    for (unsigned aid : {101u, 103u}) {
        RawClient player(server.port(), aid, MediaRole::Play);
        ASSERT_TRUE(player.join());
        ASSERT_TRUE(server.waitForClients(0, int(starts.size()) + 1));
        const int publication = publishTone(aid - 1, aid);
        const std::optional<MediaPacket> sound = player.nextSound();
        ASSERT_TRUE(sound) << "the publication sent no sound";
        starts.push_back(sound->sequenceStart);
        ASSERT_EQ(engine->AveStopPublishStream(publication, 1, aid - 1, aid), 0);
    }
    const uint32_t apart = std::min(starts[0] - starts[1], starts[1] - starts[0]);
    EXPECT_GT(apart, 1u << 12) << "the publications started their sound at " << starts[0] << " and " << starts[1];
}

// Where the played sound first comes within 500 of the value; the end when never.
size_t firstNear(const std::vector<int16_t> &played, int value)
{
    return size_t(std::find_if(played.begin(), played.end(), [value](int16_t s) { return std::abs(s - value) < 500; })
                  - played.begin());
}

// Pieces of sound of any size make whole blocks in order; a lost piece is
// left out, a late or repeated one is not played, and a datagram that is no
// piece of sound is dropped and counted. The stream goes on after all of
// them.
TEST_F(EngineSound, OddLateAndLostPiecesNeitherBreakNorStallTheSound)
{
    const int play = playSound(71, 0, 70);
    RawClient publisher(server.port(), 70, MediaRole::Publish);
    ASSERT_TRUE(publisher.join());
    ASSERT_TRUE(server.waitForClients(1, 1));

    publisher.piece(5, 0, 100, 1000);
    publisher.piece(5, 1, 220, 2000);
    publisher.piece(5, 3, 320, 3000); // 2 is lost
    publisher.piece(5, 3, 320, 9000); // again
    publisher.piece(5, 1, 320, 9000); // late
    // Ten samples and a byte: no piece of sound, whoever sends it.
    MediaPacket odd;
    odd.kind = MediaPacketKind::Audio;
    odd.aid = 70;
    odd.sequence = 4;
    odd.sampleCount = 10;
    odd.samples.fill(9000);
    std::vector<uint8_t> bytes;
    writeMediaPacket(odd, bytes);
    bytes.push_back(9);
    bytes[3] += 1;
    server.sendToClients(bytes);
    publisher.piece(5, 4, 7, 4000);
    publisher.piece(5, 5, 313, 5000);

    // The sound rises through the pieces' values in order; none of the
    // late, repeated or odd ones is heard (the blocks' edges may blend).
    ASSERT_TRUE(speaker->state->waitUntil(
        [&](const RecordingSpeaker::State &s) { return firstNear(s.played, 5000) < s.played.size(); }));
    const std::vector<int16_t> played = speaker->state->value().played;
    EXPECT_LT(firstNear(played, 1000), firstNear(played, 2000));
    EXPECT_LT(firstNear(played, 2000), firstNear(played, 3000));
    EXPECT_LT(firstNear(played, 3000), firstNear(played, 5000));
    EXPECT_LE(*std::max_element(played.begin(), played.end()), 5000);
    EXPECT_TRUE(recorder.waitTrace("bad value (1 so far)"));

    const size_t before = speaker->state->value().played.size();
    for (uint32_t sequence = 6; sequence < 16; ++sequence) {
        publisher.piece(5, sequence, kBlock, 6000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(speaker->state->waitUntil([&](const RecordingSpeaker::State &s) {
        return std::count(s.played.begin() + long(before), s.played.end(), 6000) >= long(5 * kBlock);
    }));
    EXPECT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
        auto found = s.remoteVolumes.find(play);
        return found != s.remoteVolumes.end() && !found->second.empty() && found->second.back() > 0;
    }));
}

// The pieces a publisher sends on its way to the player, 20 ms apart unless
// a piece waits longer, with the value of their samples.
struct SentPiece
{
    uint32_t start;
    uint32_t sequence;
    int16_t value;
    int pauseBeforeMs = 20;
};
using Sending = std::vector<SentPiece>;

// `count` pieces of one start, numbered from `first`.
Sending run(uint32_t start, uint32_t first, uint32_t count, int16_t value)
{
    Sending pieces;
    for (uint32_t sequence = first; sequence < first + count; ++sequence)
        pieces.push_back({start, sequence, value});
    return pieces;
}

Sending operator+(Sending a, const Sending &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `stray` slipped in after the `after`th piece of `pieces`.
Sending with(Sending pieces, size_t after, SentPiece stray)
{
    pieces.insert(pieces.begin() + long(after), stray);
    return pieces;
}

// Late pieces and strays are louder than anything a sender sends here.
constexpr int16_t kStray = 9000;

struct SenderCase
{
    const char *name;
    Sending sending;
    // Each of the senders' values is heard at least this many blocks.
    std::vector<std::pair<int16_t, size_t>> heardBlocks;
};

void PrintTo(const SenderCase &c, std::ostream *out)
{
    *out << c.name;
}

class SoundSender : public EngineSound, public testing::WithParamInterface<SenderCase>
{
};

// A publisher that starts its sequence again, however soon and however
// often, is heard at once, none of its new start lost; what it sent before a
// new start and comes once that start is heard is not, nor is a stray piece
// of another start, and neither takes the stream from the publisher.
TEST_P(SoundSender, IsHeardAndStrayPiecesAreNot)
{
    const SenderCase &c = GetParam();
    playSound(81, 0, 80);
    RawClient publisher(server.port(), 80, MediaRole::Publish);
    ASSERT_TRUE(publisher.join());
    ASSERT_TRUE(server.waitForClients(1, 1));
    for (const SentPiece &piece : c.sending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseBeforeMs));
        publisher.piece(piece.start, piece.sequence, kBlock, piece.value);
    }
    const auto heardOf = [](const std::vector<int16_t> &played, int16_t value) {
        return size_t(std::count(played.begin(), played.end(), value));
    };
    speaker->state->waitUntil([&](const RecordingSpeaker::State &s) {
        return std::all_of(c.heardBlocks.begin(), c.heardBlocks.end(),
                           [&](const auto &heard) { return heardOf(s.played, heard.first) >= heard.second * kBlock; });
    });
    const std::vector<int16_t> played = speaker->state->value().played;
    for (const auto &[value, blocks] : c.heardBlocks)
        EXPECT_GE(heardOf(played, value), blocks * kBlock) << "samples of " << value << " heard";
    EXPECT_LT(*std::max_element(played.begin(), played.end()), kStray) << "a stray or late piece was heard";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SoundSender,
    testing::Values(
        SenderCase {"aStrayPieceOfAnotherStart",
                    run(1, 0, 10, 2000) + Sending {{7, 0, kStray}} + run(1, 10, 50, 3000),
                    {{2000, 5}, {3000, 40}}},
        SenderCase {"startsAgain", run(1, 0, 10, 2000) + with(run(2, 0, 10, 4000), 3, {1, 10, kStray}), {{4000, 5}}},
        SenderCase {"startsAgainThreeTimesWithLatePiecesBetween",
                    run(1, 0, 10, 2000) + with(run(2, 0, 10, 3000), 3, {1, 10, kStray})
                        + with(with(run(3, 0, 10, 4000), 3, {1, 11, kStray}), 5, {2, 10, kStray})
                        + with(with(run(4, 0, 10, 5000), 3, {2, 11, kStray}), 5, {3, 10, kStray}),
                    {{2000, 5}, {3000, 5}, {4000, 5}, {5000, 5}}},
        // Too few pieces to show a sender while the publisher still sends.
        SenderCase {"startsAgainAfterASilence",
                    run(1, 0, 10, 2000) + Sending {{2, 0, 4000, 800}, {2, 1, 4000}},
                    {{2000, 5}, {4000, 1}}}),
    [](const testing::TestParamInfo<SenderCase> &info) { return info.param.name; });

// Outside sound fed at its pace is heard in step with the sending however
// long it waited for it: fed before the send started, or while the send
// stopped and started again, as a microphone reset does.
struct OutsideCase
{
    const char *name;
    std::function<void(AveEngine &, int publication)> beforeTheMarker;
};

void PrintTo(const OutsideCase &c, std::ostream *out)
{
    *out << c.name;
}

class OutsideSoundInStep : public EngineSound, public testing::WithParamInterface<OutsideCase>
{
};

TEST_P(OutsideSoundInStep, IsHeardSoonAfterItWasFed)
{
    int publication = 0;
    ASSERT_EQ(engine->AveStartPublishStream(&publication, 1, 90, 91, 1, 2, 13, 800, 0, 0, 0, "{}", "127.0.0.1",
                                            server.port()),
              0);
    ASSERT_EQ(engine->AveSetAudioSendCodec(publication, 13), 0);
    ASSERT_EQ(engine->AveExternalPcmCapture(publication, 1), 0);
    ASSERT_EQ(engine->AveExternalMeidaAudioInput(true), 0);
    playSound(95, 0, 91);

    // A host feeding silence at its pace, then the marker from a moment on.
    const std::vector<int16_t> marker = sine(kOutsideHz, 6000, kBlock);
    const std::vector<int16_t> silence(kBlock, 0);
    std::atomic<bool> marking {false};
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> markedAt {0};
    capture::PacedWorker host;
    host.start(capture::kAudioBlockDuration, [&] {
        const bool mark = marking;
        const std::vector<int16_t> &piece = mark ? marker : silence;
        engine->AveInPutPCMToMix(reinterpret_cast<const unsigned char *>(piece.data()), int(kBlock * 2), 16000, 1, 2);
        if (mark && markedAt == 0)
            markedAt = Clock::now().time_since_epoch().count();
    });
    GetParam().beforeTheMarker(*engine, publication);
    heardFor(300);

    const size_t heardBefore = recorder.seen.value().remotePcm.size();
    marking = true;
    ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
        for (size_t start = heardBefore; start + kBlock <= s.remotePcm.size(); start += kBlock)
            if (toneAmplitude(s.remotePcm.data() + start, kBlock, kOutsideHz) > kHeard)
                return true;
        return false;
    }));
    const auto late = Clock::now() - Clock::time_point(Clock::duration(markedAt.load()));
    const long long lateMs = std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
    host.stop();
    // The generous limit of a busy machine; what it was waits on the way
    // with the fault, 0.8 to 1.5 s.
    EXPECT_LT(lateMs, 400) << "the marker was heard " << lateMs << " ms after it was fed";
    std::printf("[ marker heard %lld ms after it was fed ]\n", lateMs);
}

INSTANTIATE_TEST_SUITE_P(Sends, OutsideSoundInStep,
                         testing::Values(OutsideCase {"fedBeforeTheSendStarted",
                                                      [](AveEngine &e, int p) {
                                                          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                                                          ASSERT_EQ(e.AveStartAudioSend(p), 0);
                                                      }},
                                         OutsideCase {"afterEightRestartsOfTheSend",
                                                      [](AveEngine &e, int p) {
                                                          ASSERT_EQ(e.AveStartAudioSend(p), 0);
                                                          for (int restart = 0; restart < 8; ++restart) {
                                                              ASSERT_EQ(e.AveStopAudioSend(p), 0);
                                                              std::this_thread::sleep_for(
                                                                  std::chrono::milliseconds(100));
                                                              ASSERT_EQ(e.AveStartAudioSend(p), 0);
                                                          }
                                                      }}),
                         [](const testing::TestParamInfo<OutsideCase> &info) { return info.param.name; });

} // namespace
