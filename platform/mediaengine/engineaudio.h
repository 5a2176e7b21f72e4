#pragma once

#include "aveobserver.h"
#include "enginedevices.h"
#include "enginetrace.h"
#include "localaudio.h"
#include "outsidesound.h"
#include "pacedworker.h"
#include "playedsound.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// The local engine's sound: the chosen microphone and speaker (through the
// capture core), the microphone and speaker tests, the sound from outside
// that is mixed into what publications send, and the pace at which they
// send it: each block the microphone gives goes out as it comes, with the
// outside sound's next block; while publications take no microphone, or it
// has given no block yet, a block of silence and the outside sound's every
// 20 ms, on the host's clock where it is late (OutsideSound). Played streams
// hand their received blocks to the speaker, each as a source of its own.
//
// Raises the microphone's level and sound (its thread), the played sound
// (the speaker's thread), and OnAveAudioDeviceError when the microphone
// (10020) or the speaker (10019) fails while in use or cannot be opened when
// needed. Calls answer 0 or an AveError.
class EngineAudio : public PlayedSound
{
public:
    // Publications' turn: the microphone's block and the outside sound's
    // (scaled), kAudioBlockSamples each. On the pace's own thread.
    using Send = std::function<void(const int16_t *microphone, const int16_t *outside)>;

    static constexpr int kMicrophoneError = 10020;
    static constexpr int kSpeakerError = 10019;

    // levelIntervalMs: the microphone's level at this pace.
    EngineAudio(std::vector<std::shared_ptr<capture::AudioProvider>> providers, EngineDevices &devices,
                const std::atomic<AveObserver *> &observer, const EngineTrace &trace, int levelIntervalMs, Send send);
    ~EngineAudio();
    EngineAudio(const EngineAudio &) = delete;
    EngineAudio &operator=(const EngineAudio &) = delete;

    int selectMicrophone(int index);
    int selectSpeaker(int index);
    int microphoneVolume() const { return m_local.microphoneVolume(); }
    void setMicrophoneVolume(int volume) { m_local.setMicrophoneVolume(volume); }
    void setMicrophoneGain(float gain) { m_local.setMicrophoneGain(gain); }
    int speakerVolume() const { return m_local.speakerVolume(); }
    void setSpeakerVolume(int volume) { m_local.setSpeakerVolume(volume); }

    // What publications need: the pace while any sends sound, the
    // microphone while any of them takes it. Fails when the microphone
    // cannot start.
    int setPublicationNeeds(bool sending, bool microphone);

    // The tests: a microphone test selects and runs its microphone; a
    // speaker test selects its speaker and loops the WAV file on it until
    // closed (a new one takes its place). The handle comes from handle.
    int openMicrophoneTest(int index, int handle);
    int closeMicrophoneTest(int handle);
    int openSpeakerTest(int index, const char *wavPath, int handle);
    int closeSpeakerTest(int handle);

    // A played stream's sound goes to the speaker while its handle plays.
    int setPlaying(int handle, bool playing);
    // The network thread's: one received block of the stream of handle.
    void play(int handle, const int16_t *block) override;
    int volume() const override { return speakerVolume(); }

    // Sound from outside: 16-bit samples in the machine's byte order, at
    // sampleRate and channels (this engine takes 16000 and 1), a piece at a
    // time, taken while the outside input is on and a publication sends
    // (AveErrWrongState otherwise: it would be heard late once one does).
    // AveErrFull when two seconds of it wait already.
    int putOutside(const unsigned char *pcm, int length, int sampleRate, int channels, int sampleBytes);
    void setOutsideInput(bool on);
    int setOutsideScale(float scale);

    // Stops the pace, the microphone and the speaker; nothing more is
    // raised or sent once it returns.
    void stop();

private:
    void raiseDeviceError(int code);
    // Says in the trace that the device (of that error code) failed and
    // raises the error; the AveError for the failure.
    int deviceFailed(int code, const std::string &device, capture::CaptureError error);
    // Starts or stops the microphone as the tests and publications need it.
    int updateMicrophone();
    // Whether the microphone's blocks are to set the pace of sending; m_control held.
    void choosePace();
    void onMicrophoneBlock(const int16_t *samples, size_t count);
    void onPace();
    // Sends the microphone's block with a block of the outside sound.
    void send(const int16_t *microphone, const int16_t *outside);

    EngineDevices &m_devices;
    const std::atomic<AveObserver *> &m_observer;
    const EngineTrace &m_trace;
    const Send m_send;

    // Who sets the pace of sending: the pace, until the chosen microphone
    // (each one started anew) gives its first block; a microphone slow to
    // start would otherwise hold back the outside sound fed meanwhile, and
    // keep it that late.
    enum class Pacer { Pace, AwaitingMicrophone, Microphone };

    std::atomic<float> m_outsideScale {1.0f};
    std::atomic<bool> m_microphoneFailed {false};
    std::atomic<Pacer> m_pacer {Pacer::Pace};

    std::mutex m_control; // what follows, and the starts and stops of the devices
    bool m_microphoneSelected = false;
    std::set<int> m_microphoneTests;
    int m_speakerTest = -1;
    bool m_sending = false;
    bool m_publicationsTakeMicrophone = false;
    uint64_t m_microphoneStarts = 0; // as choosePace last saw them
    std::set<int> m_playing;
    bool m_stopped = false;

    OutsideSound m_outside;
    capture::LocalAudio m_local;
    capture::PacedWorker m_pace; // last: its ticks use everything above
};
