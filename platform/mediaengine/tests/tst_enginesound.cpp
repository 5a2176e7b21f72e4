// The local engine's sound through a media server stand-in on 127.0.0.1:
// the tone microphone published, played back on a speaker that records what
// it is given, with the switches that decide what is heard, outside sound
// mixed in (and sent whole however a host feeds it), a speaker that goes
// away and pieces of sound that come odd, late, twice or never.
#include "enginerecorder.h"
#include "linuxaveengine.h"
#include "mediapacket.h"
#include "mediaserverfake.h"
#include "pacedworker.h"
#include "pollwait.h"
#include "soundbursts.h"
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
#include <limits>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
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

// A microphone that hears a steady tone at the tone microphone's pace, and
// from the moment a test marks it on, a tone of another frequency; it says
// when it handed over its first marked block. As a sound card keeps what it
// captures while its reader is held up, it hands over late what a busy
// machine held up, up to two seconds of it, rather than losing it: sound
// lost there would leave the outside sound behind it until a pause.
constexpr double kMicrophoneMarkHz = 2500;
constexpr std::chrono::seconds kMicrophoneBuffer {2};

using SteadyClock = std::chrono::steady_clock;

// A moment from which sources mark their sound: each marks its blocks whose
// time is not before it, as a device captures sound at its time however late
// its thread hands it over.
struct SoundMark
{
    std::atomic<SteadyClock::rep> fromTicks {std::numeric_limits<SteadyClock::rep>::max()};
    std::function<void()> onFirstMarked; // the microphone's; set before it starts

    void markFromNow() { fromTicks = SteadyClock::now().time_since_epoch().count(); }
    bool covers(SteadyClock::time_point blockTime) const { return blockTime.time_since_epoch().count() >= fromTicks; }
};

// The time of each block a pace hands over: its first tick's, and 20 ms on
// for each block after.
class BlockClock
{
public:
    SteadyClock::time_point next()
    {
        if (m_blocks == 0)
            m_first = SteadyClock::now();
        return m_first + capture::kAudioBlockDuration * m_blocks++;
    }

private:
    SteadyClock::time_point m_first;
    int m_blocks = 0;
};

class MarkedMicrophone : public capture::Microphone
{
public:
    explicit MarkedMicrophone(std::shared_ptr<SoundMark> mark)
        : m_mark(std::move(mark))
    { }
    ~MarkedMicrophone() override { stop(); }
    capture::CaptureError start(capture::MicrophoneCallbacks callbacks) override
    {
        stop();
        m_worker.start(capture::Pace {capture::kAudioBlockDuration, kMicrophoneBuffer, "marked microphone"},
                       [mark = m_mark, onBlock = std::move(callbacks.onBlock), clock = BlockClock(), next = size_t(0),
                        marked = false]() mutable {
                           const bool marking = mark->covers(clock.next());
                           const std::vector<int16_t> block
                               = sine(marking ? kMicrophoneMarkHz : kToneHz, 8000, next + kBlock);
                           next += kBlock;
                           if (marking && !marked && mark->onFirstMarked)
                               mark->onFirstMarked();
                           marked = marked || marking;
                           if (onBlock)
                               onBlock(block.data() + block.size() - kBlock, kBlock);
                       });
        return capture::CaptureError::None;
    }
    void stop() override { m_worker.stop(); }

private:
    const std::shared_ptr<SoundMark> m_mark;
    capture::PacedWorker m_worker;
};

// Lists the marked microphone, "marked", and no speaker.
class MarkedMicrophoneProvider : public capture::AudioProvider
{
public:
    std::shared_ptr<SoundMark> mark = std::make_shared<SoundMark>();

    std::vector<capture::DeviceInfo> microphones() override { return {{"marked", "Marked microphone"}}; }
    std::vector<capture::DeviceInfo> speakers() override { return {}; }
    std::unique_ptr<capture::Microphone> openMicrophone(const std::string &id, capture::CaptureError &error) override
    {
        error = id == "marked" ? capture::CaptureError::None : capture::CaptureError::NoDevice;
        return id == "marked" ? std::make_unique<MarkedMicrophone>(mark) : nullptr;
    }
    std::unique_ptr<capture::Speaker> openSpeaker(const std::string &, capture::CaptureError &error) override
    {
        error = capture::CaptureError::NoDevice;
        return nullptr;
    }
};

class EngineSound : public testing::Test
{
protected:
    void SetUp() override
    {
        LinuxAveEngineOptions options;
        options.cameras = std::make_shared<std::vector<std::shared_ptr<capture::CameraProvider>>>();
        options.audio = std::make_shared<std::vector<std::shared_ptr<capture::AudioProvider>>>(
            std::vector<std::shared_ptr<capture::AudioProvider>> {std::make_shared<capture::ToneMicrophoneProvider>(),
                                                                  speaker, markedMicrophone});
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
    // A publication that sends the outside sound, alone or mixed into the
    // marked microphone's, once its sound starts.
    int publishOutside(unsigned vid, unsigned aid, bool withMicrophone = false)
    {
        int handle = 0;
        EXPECT_EQ(engine->AveStartPublishStream(&handle, 1, vid, aid, 1, 2, 13, 800, 0, 0, 0, "{}", "127.0.0.1",
                                                server.port()),
                  0);
        if (withMicrophone) {
            EXPECT_EQ(engine->AveSetRecordingDevice(kMarkedMicrophone, 2), 0);
        }
        EXPECT_EQ(engine->AveSetAudioSendCodec(handle, 13), 0);
        EXPECT_EQ(engine->AveExternalPcmCapture(handle, withMicrophone ? 0 : 1), 0);
        EXPECT_EQ(engine->AveExternalMeidaAudioInput(true), 0);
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

    // The marked microphone's index: after the tone microphone.
    static constexpr int kMarkedMicrophone = 1;

    sdktest::MediaServerFake server;
    std::shared_ptr<RecordingSpeakerProvider> speaker = std::make_shared<RecordingSpeakerProvider>();
    std::shared_ptr<MarkedMicrophoneProvider> markedMicrophone = std::make_shared<MarkedMicrophoneProvider>();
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
    // The speaker's thread is held up first, as on a busy machine, so that
    // the player holds a long reserve when the switch changes.
    bool speakerLagged = false;
};

class SoundSwitch : public EngineSound, public testing::WithParamInterface<SwitchCase>
{
};

// What a switch changed is judged over a count of the engine's reports, not
// a time: a busy machine may hold up the microphone, the network thread or
// the speaker for long.
constexpr size_t kJudgedLevels = 10; // 30 blocks received
constexpr size_t kJudgedToneBlocks = 25;

template<class T> std::vector<T> since(const std::vector<T> &all, size_t from)
{
    return std::vector<T>(all.begin() + long(std::min(from, all.size())), all.end());
}

TEST_P(SoundSwitch, DecidesWhetherTheToneIsHeard)
{
    const int publication = publishTone(10, 11);
    const int play = playSound(21, 0, 11);
    ASSERT_TRUE(waitUntilHeard(kToneHz));
    ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
        auto found = s.remoteVolumes.find(play);
        return found != s.remoteVolumes.end() && !found->second.empty() && found->second.back() > 0;
    }));

    if (GetParam().speakerLagged) {
        speaker->state->update([](RecordingSpeaker::State &s) { s.held = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        speaker->state->update([](RecordingSpeaker::State &s) { s.held = false; });
    }
    GetParam().change(*engine, publication, play);
    const auto levels = [&] {
        return recorder.seen.value().remoteVolumes.at(play);
    };
    switch (GetParam().heard) {
    case Heard::Tone: {
        const size_t levelsAtChange = levels().size();
        const size_t playedAtChange = recorder.seen.value().remotePcm.size();
        ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
            return s.remoteVolumes.at(play).size() >= levelsAtChange + kJudgedLevels
                && blocksWithTone(since(s.remotePcm, playedAtChange), kToneHz, kHeard) >= kJudgedToneBlocks;
        })) << "the tone stopped";
        const std::vector<int> levelsAfter = since(levels(), levelsAtChange);
        EXPECT_EQ(std::count(levelsAfter.begin(), levelsAfter.end(), 0), 0);
        break;
    }
    case Heard::Silence: {
        // A level of 0 says the player received silence after the last of
        // the tone. The tone its playout reserve held then is still heard
        // first; the reserve grows with how late sound came, so on a busy
        // machine it may hold a good part of a second.
        size_t playedAtSilence = 0;
        size_t levelsAtSilence = 0;
        ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
            const std::vector<int> &levelsNow = s.remoteVolumes.at(play);
            playedAtSilence = s.remotePcm.size();
            levelsAtSilence = levelsNow.size();
            return levelsNow.back() == 0;
        })) << "the tone went on";
        ASSERT_TRUE(recorder.seen.waitUntil(
            [&](const Seen &s) { return s.remoteVolumes.at(play).size() >= levelsAtSilence + kJudgedLevels; }));
        const std::vector<int16_t> heard = since(recorder.seen.value().remotePcm, playedAtSilence);
        size_t reserved = 0;
        while (reserved + kBlock <= heard.size()
               && toneAmplitude(heard.data() + reserved, kBlock, kToneHz) > kHeard / 10)
            reserved += kBlock;
        EXPECT_EQ(blocksWithTone(since(heard, reserved), kToneHz, kHeard / 10), 0u)
            << heard.size() << " samples heard, the first " << reserved << " from the reserve";
        const std::vector<int> levelsAfter = since(levels(), levelsAtSilence);
        EXPECT_EQ(std::count(levelsAfter.begin(), levelsAfter.end(), 0), long(levelsAfter.size()));
        break;
    }
    case Heard::Nothing: {
        // What was on its way when the switch changed is played first.
        ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
            return blocksWithTone(std::vector<int16_t>(s.remotePcm.end() - 5 * kBlock, s.remotePcm.end()), kToneHz,
                                  kHeard / 10)
                == 0;
        })) << "the tone went on";
        const size_t levelsBefore = levels().size();
        const std::vector<int16_t> after = heardFor(600);
        EXPECT_EQ(blocksWithTone(after, kToneHz, kHeard / 10), 0u) << after.size() << " samples heard";
        EXPECT_EQ(levels().size(), levelsBefore);
        break;
    }
    }
}

void muteMicrophone(AveEngine &e, int publication, int)
{
    e.AveEnableMixMicMute(publication, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SoundSwitch,
    testing::Values(
        SwitchCase {"asIs", [](AveEngine &, int, int) {}, Heard::Tone},
        SwitchCase {"microphoneMuted", muteMicrophone, Heard::Silence},
        SwitchCase {"microphoneMutedBehindALaggingSpeaker", muteMicrophone, Heard::Silence, true},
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
    // The next piece of this stream's sound relayed to this player; nothing
    // within the wait.
    std::optional<MediaPacket> nextSound(std::chrono::milliseconds wait = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::vector<uint8_t> buffer(kMaxMediaPacketBytes + 1);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready {m_link->fd(), POLLIN, 0};
            if (poll(&ready, 1, 10) <= 0)
                continue;
            size_t size = 0;
            if (m_link->receive(buffer.data(), buffer.size(), size) != UdpLink::Receive::Datagram)
                continue;
            MediaPacket packet;
            if (readMediaPacket(buffer.data(), size, packet) == MediaPacketError::None
                && packet.kind == MediaPacketKind::Audio && packet.aid == m_aid)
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

// Keeps the sound a publication sends, as it comes, on a thread of its own.
class RawPlayer
{
public:
    RawPlayer(int port, unsigned aid)
        : m_client(port, aid, MediaRole::Play)
    { }
    ~RawPlayer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool join()
    {
        if (!m_client.join())
            return false;
        m_thread = std::thread([this] { receive(); });
        return true;
    }

    Collected<std::vector<int16_t>> sound;

private:
    void receive()
    {
        while (!m_stop) {
            const std::optional<MediaPacket> packet = m_client.nextSound(std::chrono::milliseconds(50));
            if (!packet)
                continue;
            sound.update([&](std::vector<int16_t> &s) {
                s.insert(s.end(), packet->samples.begin(), packet->samples.begin() + long(packet->sampleCount));
            });
        }
    }

    RawClient m_client;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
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
        // Three pieces of another start, but not three in order: one again
        // and again, or numbered backwards.
        SenderCase {
            "aStrayPieceRepeated",
            run(1, 0, 10, 2000)
                + with(with(with(run(1, 10, 40, 3000), 2, {7, 0, kStray}), 5, {7, 0, kStray}), 8, {7, 0, kStray}),
            {{2000, 5}, {3000, 30}}},
        SenderCase {
            "strayPiecesOutOfOrder",
            run(1, 0, 10, 2000)
                + with(with(with(run(1, 10, 40, 3000), 2, {7, 2, kStray}), 5, {7, 1, kStray}), 8, {7, 0, kStray}),
            {{2000, 5}, {3000, 30}}},
        // Too few pieces to show a sender while the publisher still sends.
        SenderCase {"startsAgainAfterASilence",
                    run(1, 0, 10, 2000) + Sending {{2, 0, 4000, 800}, {2, 1, 4000}},
                    {{2000, 5}, {4000, 1}}}),
    [](const testing::TestParamInfo<SenderCase> &info) { return info.param.name; });

// Outside sound fed at its pace goes out in step with the host, and is
// heard, however long it waited for it: fed before the send started, or
// while the send stopped and started again, as a microphone reset does.
struct OutsideCase
{
    const char *name;
    bool withMicrophone;
    std::function<void(AveEngine &, int publication)> beforeTheMarker;
};

void PrintTo(const OutsideCase &c, std::ostream *out)
{
    *out << c.name;
}

class OutsideSoundInStep : public EngineSound, public testing::WithParamInterface<OutsideCase>
{
};

TEST_P(OutsideSoundInStep, IsSentSoonAfterItWasFed)
{
    // Where the marker is first heard is looked for in the sound played since
    // it was first fed (or handed over).
    constexpr size_t kNotYet = std::numeric_limits<size_t>::max();
    std::atomic<size_t> playedWhenFed {kNotYet};
    std::atomic<size_t> playedWhenCaptured {kNotYet};
    // When each block of the marker the engine took was fed, in order.
    constexpr size_t kJudgedBlocks = 50;
    std::mutex fedLock;
    std::vector<SteadyClock::time_point> markerFedAt;
    markedMicrophone->mark->onFirstMarked = [&] {
        playedWhenCaptured = recorder.seen.value().remotePcm.size();
    };
    server.recordSound(true);
    const int publication = publishOutside(90, 91, GetParam().withMicrophone);
    playSound(95, 0, 91);

    // A host feeding silence at its pace, then the marker from a moment on;
    // the microphone, when there is one, changes its tone at that moment.
    const std::vector<int16_t> marker = sine(kOutsideHz, 6000, kBlock);
    const std::vector<int16_t> silence(kBlock, 0);
    SoundMark &marking = *markedMicrophone->mark;
    BlockClock hostClock;
    // How much the host fed at once when it found the send started: held up
    // between its last block refused and its first taken, it feeds what it
    // owes on resuming, as a host may feed a piece ahead.
    std::atomic<long long> hostLateAtStartMs {0};
    std::optional<SteadyClock::time_point> lastRefusedAt;
    capture::PacedWorker host;
    host.start(capture::Pace {capture::kAudioBlockDuration, capture::kSoundCatchUpBound, "host"}, [&] {
        const SteadyClock::time_point feedingAt = SteadyClock::now();
        const bool mark = marking.covers(hostClock.next());
        const std::vector<int16_t> &piece = mark ? marker : silence;
        const int taken = engine->AveInPutPCMToMix(reinterpret_cast<const unsigned char *>(piece.data()),
                                                   int(kBlock * 2), 16000, 1, 2);
        if (lastRefusedAt && taken == AveOk)
            hostLateAtStartMs = std::max<long long>(0,
                                                    std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        feedingAt - *lastRefusedAt - capture::kAudioBlockDuration)
                                                        .count());
        lastRefusedAt = taken == AveOk ? std::nullopt : std::optional(feedingAt);
        // Only what the engine took goes out.
        if (mark && taken == AveOk) {
            std::lock_guard<std::mutex> lock(fedLock);
            if (markerFedAt.size() < kJudgedBlocks)
                markerFedAt.push_back(SteadyClock::now());
        }
        if (mark && playedWhenFed == kNotYet)
            playedWhenFed = recorder.seen.value().remotePcm.size();
    });
    GetParam().beforeTheMarker(*engine, publication);
    heardFor(300);

    marking.markFromNow();
    // Where the mark of that frequency is heard, from where it was marked on.
    const auto heardAt = [&](const std::atomic<size_t> &playedWhenMarked, double frequencyHz) {
        size_t at = 0;
        EXPECT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
            const size_t from = playedWhenMarked;
            for (size_t start = from; from != kNotYet && start + kBlock <= s.remotePcm.size(); start += kBlock)
                if (toneAmplitude(s.remotePcm.data() + start, kBlock, frequencyHz) > kHeard) {
                    at = start;
                    return true;
                }
            return false;
        })) << "no mark of "
            << frequencyHz << " Hz heard";
        return at;
    };
    const size_t markerHeardAt = heardAt(playedWhenFed, kOutsideHz);
    // How late it is heard also counts the player's playout reserve, which
    // grows with how late the sound came of late: told, not judged.
    std::printf("[ marker heard %lld ms after it was fed ]\n",
                static_cast<long long>(markerHeardAt - std::min(markerHeardAt, size_t(playedWhenFed))) * 1000 / kRate);

    // How late the engine sends it is judged where it hands it over, at the
    // server: each block of the marker from when it was fed (the sound goes
    // out whole and in order, so the server's n-th block of it is the n-th
    // fed). A busy machine holds up the sending or the server now and then,
    // which makes a block late, never early; the earliest of a second of
    // blocks is how far the sending is behind the host.
    std::vector<sdktest::MediaServerFake::ReceivedSound> sent;
    ASSERT_TRUE(sdktest::waitFor([&] {
        sent.clear();
        for (const sdktest::MediaServerFake::ReceivedSound &piece : server.receivedSound())
            if (piece.aid == 91 && toneAmplitude(piece.samples.data(), piece.samples.size(), kOutsideHz) > kHeard)
                sent.push_back(piece);
        return sent.size() >= kJudgedBlocks;
    })) << "the server got "
        << sent.size() << " blocks of the marker";
    const std::vector<SteadyClock::time_point> fedAt = [&] {
        std::lock_guard<std::mutex> lock(fedLock);
        return markerFedAt;
    }();
    ASSERT_EQ(fedAt.size(), kJudgedBlocks);
    long long lateMs = std::numeric_limits<long long>::max();
    for (size_t block = 0; block < kJudgedBlocks; ++block)
        lateMs = std::min<long long>(
            lateMs, std::chrono::duration_cast<std::chrono::milliseconds>(sent[block].readAt - fedAt[block]).count());
    std::printf("[ marker sent %lld ms after it was fed; the host %lld ms late when the send started ]\n", lateMs,
                hostLateAtStartMs.load());
    // What it was waits on the way with the fault, 0.8 to 1.5 s; a sending
    // that lost step with the host over the restarts, 220 ms; mixed into the
    // microphone's sound, a block more for every turn of the microphone the
    // host ever missed, up to 200 ms. What a host held up at the start fed
    // at once the engine cannot tell from a piece fed ahead: it goes out in
    // order, and the sound stays as late as the host was then.
    EXPECT_LT(lateMs, 120 + hostLateAtStartMs) << "the marker was sent " << lateMs << " ms after it was fed";
    if (GetParam().withMicrophone) {
        // Both marked their sound from one moment on, so this is how far the
        // outside sound is behind the microphone's own: the block the host's
        // pace and the microphone's may be apart, the block the outside sound
        // keeps in reserve once the host missed a turn, and whatever held up
        // the host's or the microphone's thread at that moment (not judged:
        // a busy machine may hold up either).
        const long long apartMs = (static_cast<long long>(markerHeardAt)
                                   - static_cast<long long>(heardAt(playedWhenCaptured, kMicrophoneMarkHz)))
            * 1000 / kRate;
        std::printf("[ the microphone's mark heard %lld ms before it ]\n", apartMs);
    }
    host.stop();
}

void startAfterFeeding(AveEngine &e, int publication)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(e.AveStartAudioSend(publication), 0);
}

void restartEightTimes(AveEngine &e, int publication)
{
    ASSERT_EQ(e.AveStartAudioSend(publication), 0);
    for (int restart = 0; restart < 8; ++restart) {
        ASSERT_EQ(e.AveStopAudioSend(publication), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(e.AveStartAudioSend(publication), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sends, OutsideSoundInStep,
    testing::Values(OutsideCase {"fedBeforeTheSendStarted", false, startAfterFeeding},
                    OutsideCase {"afterEightRestartsOfTheSend", false, restartEightTimes},
                    OutsideCase {"withTheMicrophoneFedBeforeTheSendStarted", true, startAfterFeeding},
                    OutsideCase {"withTheMicrophoneAfterEightRestartsOfTheSend", true, restartEightTimes}),
    [](const testing::TestParamInfo<OutsideCase> &info) { return info.param.name; });

// A host's pieces of sound, fed at their pace or ahead of it.
struct FeedCase
{
    const char *name;
    int pieceMs; // 0: ahead, each refused piece offered again 20 ms later
};

void PrintTo(const FeedCase &c, std::ostream *out)
{
    *out << c.name;
}

class OutsideSoundFedInPieces : public EngineSound, public testing::WithParamInterface<FeedCase>
{
protected:
    // The engine takes a piece in parts of at most kAveMaxPcmMixBytes.
    static constexpr size_t kPartSamples = kAveMaxPcmMixBytes / sizeof(int16_t);

    int put(const std::vector<int16_t> &sound, size_t at, size_t count)
    {
        return engine->AveInPutPCMToMix(reinterpret_cast<const unsigned char *>(sound.data() + at),
                                        int(count * sizeof(int16_t)), 16000, 1, 2);
    }
    // Returns once all of the sound was taken.
    void feedAtPace(const std::vector<int16_t> &sound, int pieceMs)
    {
        const size_t pieceSamples = size_t(pieceMs) * kRate / 1000;
        Collected<size_t> fed;
        capture::PacedWorker host;
        host.start(capture::Pace {std::chrono::milliseconds(pieceMs), capture::kSoundCatchUpBound, "host"}, [&] {
            const size_t from = fed.value();
            const size_t to = std::min(sound.size(), from + pieceSamples);
            for (size_t part = from; part < to; part += kPartSamples)
                EXPECT_EQ(put(sound, part, std::min(kPartSamples, to - part)), AveOk);
            fed.update([&](size_t &f) { f = to; });
        });
        EXPECT_TRUE(fed.waitUntil([&](size_t f) { return f == sound.size(); }, std::chrono::seconds(60)));
        host.stop();
    }
    void feedAhead(const std::vector<int16_t> &sound)
    {
        for (size_t at = 0; at < sound.size();) {
            const size_t count = std::min(kPartSamples, sound.size() - at);
            const int result = put(sound, at, count);
            if (result == AveErrFull) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            ASSERT_EQ(result, AveOk);
            at += count;
        }
    }
};

// The host's sound goes out whole, in order and as long as it was, however
// large its pieces and however far ahead of its time it comes: no word is cut
// short, split by a gap or squeezed.
TEST_P(OutsideSoundFedInPieces, GoesOutWhole)
{
    ASSERT_EQ(engine->AveStartAudioSend(publishOutside(100, 101)), 0);
    RawPlayer player(server.port(), 101);
    ASSERT_TRUE(player.join());
    ASSERT_TRUE(server.waitForClients(1, 1));

    const std::vector<int16_t> sound = toneWords(6, kOutsideHz);
    if (GetParam().pieceMs > 0)
        feedAtPace(sound, GetParam().pieceMs);
    else
        feedAhead(sound);
    const std::vector<SoundBurst> spoken = findBursts(sound);
    // Until as many words went out as were spoken, the last one ended.
    ASSERT_TRUE(player.sound.waitUntil([&](const std::vector<int16_t> &s) {
        const std::vector<SoundBurst> sent = findBursts(s);
        return sent.size() >= spoken.size() && s.size() >= sent.back().end + BurstShape().pauseSamples;
    }));

    const std::vector<SoundBurst> sent = findBursts(player.sound.value());
    ASSERT_EQ(sent.size(), spoken.size()) << "words sent";
    size_t spokenSamples = 0;
    size_t sentSamples = 0;
    for (size_t word = 0; word < spoken.size(); ++word) {
        const size_t length = spoken[word].end - spoken[word].start;
        const size_t whole = sent[word].end - sent[word].start - sent[word].gapSamples;
        EXPECT_GE(100 * whole, 99 * length) << "word " << word << ": " << whole << " of " << length << " samples";
        spokenSamples += length;
        sentSamples += whole;
    }
    EXPECT_GE(100 * sentSamples, 99 * spokenSamples) << sentSamples << " of " << spokenSamples << " samples";
}

INSTANTIATE_TEST_SUITE_P(Pieces, OutsideSoundFedInPieces,
                         testing::Values(FeedCase {"of20msAtTheirPace", 20}, FeedCase {"of500msAtTheirPace", 500},
                                         FeedCase {"of625msAtTheirPace", 625}, FeedCase {"of1sAtTheirPace", 1000},
                                         FeedCase {"aheadUntilRefused", 0}),
                         [](const testing::TestParamInfo<FeedCase> &info) { return info.param.name; });

// Outside sound is taken only while a publication sends it: a host whose
// piece is refused knows to offer it again, where one whose piece was taken
// and dropped believes it went out.
TEST_F(EngineSound, OutsideSoundIsRefusedWhileNothingSendsIt)
{
    const int publication = publishOutside(110, 111);
    const std::vector<int16_t> piece = sine(kOutsideHz, 6000, kBlock);
    const auto put = [&] {
        return engine->AveInPutPCMToMix(reinterpret_cast<const unsigned char *>(piece.data()), int(kBlock * 2), 16000,
                                        1, 2);
    };
    EXPECT_EQ(put(), AveErrWrongState);
    ASSERT_EQ(engine->AveStartAudioSend(publication), 0);
    EXPECT_EQ(put(), AveOk);
    ASSERT_EQ(engine->AveStopAudioSend(publication), 0);
    EXPECT_EQ(put(), AveErrWrongState);
}

} // namespace
