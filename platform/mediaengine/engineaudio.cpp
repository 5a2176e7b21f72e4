/*
 * Joins the microphone, the sound fed from outside and the speaker into one sending and one
 * playing path. A sent block leaves through send from one of two places: onMicrophoneBlock while
 * the microphone sets the pace, otherwise onPace with silence in the microphone's stead; the
 * atomic m_pacer says which. Calls that change what needs the microphone do so under m_control and
 * end in updateMicrophone, which derives the device's state and the pacer anew. The device
 * callbacks and the pace's tick do not take m_control, because it is held while their threads are
 * started and stopped.
 */
#include "engineaudio.h"

#include "aveerror.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr size_t kBlock = capture::kAudioBlockSamples;

// The sending makes up for the turns it lost as far back as the outside
// sound it keeps: what a host fed while it stalled goes out at once, not late
// ever after (nothing may be cut from it to catch up later).
const capture::Pace kSendingPace {capture::kAudioBlockDuration,
                                  std::chrono::duration_cast<std::chrono::microseconds>(OutsideSound::kCapacity),
                                  "sound sending"};

} // namespace

EngineAudio::EngineAudio(std::vector<std::shared_ptr<capture::AudioProvider>> providers, EngineDevices &devices,
                         const std::atomic<AveObserver *> &observer, const EngineTrace &trace, int levelIntervalMs,
                         Send send)
    : m_devices(devices)
    , m_observer(observer)
    , m_trace(trace)
    , m_send(std::move(send))
    , m_local(std::make_shared<capture::AudioDeviceList>(std::move(providers)), std::string(), [this] {
        // Built while m_local is being initialised: the atomics, m_send and m_outside that these
        // callbacks use are declared before it and so exist already.
        capture::LocalAudio::Callbacks callbacks;
        callbacks.onBlock = [this](const int16_t *samples, size_t count) {
            onMicrophoneBlock(samples, count);
        };
        callbacks.onLevel = [this](int level) {
            // Loaded once into o, so the null test and the call see the same sink even if another
            // thread changes it in between.
            if (AveObserver *o = m_observer)
                o->OnAveMicLevel(level);
        };
        // No lock of the devices is taken here: their owner may be waiting
        // for this very thread to end.
        callbacks.onFailure = [this](capture::CaptureError error, const std::string &text) {
            // Left for the next updateMicrophone, which lets go of the device under m_control.
            // Until then the pace takes over, so outside sound keeps flowing with silence beside
            // it.
            m_microphoneFailed = true;
            m_pacer = Pacer::Pace;
            deviceFailed(kMicrophoneError, "in use (" + text + ")", error);
        };
        callbacks.speaker.onPlayed = [this](const int16_t *samples, size_t count) {
            if (AveObserver *o = m_observer)
                o->OnAveRemotePcm(reinterpret_cast<unsigned char *>(const_cast<int16_t *>(samples)),
                                  int(count * sizeof(int16_t)), capture::kAudioSampleRate, 1);
        };
        callbacks.speaker.onFailure = [this](capture::CaptureError error) {
            deviceFailed(kSpeakerError, "in use", error);
        };
        return callbacks;
    }())
{
    m_local.setLevelInterval(levelIntervalMs);
}

EngineAudio::~EngineAudio()
{
    stop();
}

void EngineAudio::stop()
{
    // Holding m_control while the pace stops cannot deadlock on it, as onPace does not take it.
    // m_stopped then keeps later calls of setPublicationNeeds, setPlaying and updateMicrophone
    // from starting anything again.
    std::lock_guard<std::mutex> lock(m_control);
    m_pace.stop();
    m_sending = false;
    m_stopped = true;
    m_local.setCapturing(false);
    m_local.setReceiving(false);
    m_local.stopSound(capture::LocalAudio::Sound::SpeakerTest);
}

void EngineAudio::raiseDeviceError(int code)
{
    if (AveObserver *o = m_observer)
        o->OnAveAudioDeviceError(code);
}

int EngineAudio::deviceFailed(int code, const std::string &device, capture::CaptureError error)
{
    m_trace.format(AveTraceError, "%s %s failed: %s", code == kSpeakerError ? "speaker" : "microphone", device.c_str(),
                   capture::captureErrorText(error));
    raiseDeviceError(code);
    return aveErrorOf(error);
}

int EngineAudio::selectMicrophone(int index)
{
    capture::DeviceInfo microphone;
    if (!m_devices.device(EngineDevices::Microphones, index, microphone))
        return AveErrNoDevice;
    std::lock_guard<std::mutex> lock(m_control);
    // Set even if the device then fails, so a later updateMicrophone still wants a microphone for
    // the publications.
    m_microphoneSelected = true;
    const capture::CaptureError error = m_local.setMicrophone(microphone.id);
    // Changing the microphone may have started it anew, and then the pace must bridge the time
    // until its first block.
    choosePace();
    return error == capture::CaptureError::None ? AveOk : deviceFailed(kMicrophoneError, microphone.name, error);
}

int EngineAudio::selectSpeaker(int index)
{
    capture::DeviceInfo speaker;
    if (!m_devices.device(EngineDevices::Speakers, index, speaker))
        return AveErrNoDevice;
    std::lock_guard<std::mutex> lock(m_control);
    const capture::CaptureError error = m_local.setSpeaker(speaker.id);
    return error == capture::CaptureError::None ? AveOk : deviceFailed(kSpeakerError, speaker.name, error);
}

// Called with m_control held, after the tests or the publications' needs changed. It works out the
// wanted state afresh, so calling it again without a change is harmless.
int EngineAudio::updateMicrophone()
{
    // A test alone is reason enough to run the microphone; publications also need one to have been
    // selected. After stop neither counts.
    const bool wanted
        = !m_stopped && (!m_microphoneTests.empty() || (m_microphoneSelected && m_publicationsTakeMicrophone));
    // A microphone that failed is let go of, so that wanting it again opens it anew.
    if (m_microphoneFailed.exchange(false))
        m_local.stopFailed();
    const capture::CaptureError error = m_local.setCapturing(wanted);
    choosePace();
    // When the microphone is not wanted, an error is no concern of the caller, so closing a test
    // or ending a publication does not fail over it.
    if (!wanted || error == capture::CaptureError::None)
        return AveOk;
    return deviceFailed(kMicrophoneError, m_local.currentMicrophone(), error);
}

void EngineAudio::choosePace()
{
    // A count of starts rather than a flag shows a restart that began and ended between two calls:
    // 3 seen last time and 4 now means a new microphone that has given no block yet.
    const uint64_t microphoneStarts = m_local.microphoneStarts();
    const bool microphoneStarted = microphoneStarts != m_microphoneStarts;
    m_microphoneStarts = microphoneStarts;
    if (!m_sending || !m_publicationsTakeMicrophone || !m_local.isCapturing()) {
        m_pacer = Pacer::Pace;
        return;
    }
    if (microphoneStarted) {
        m_pacer = Pacer::AwaitingMicrophone;
        return;
    }
    // Only Pace moves on to AwaitingMicrophone. If the running microphone already sets the pace,
    // the exchange fails and leaves it so; a plain store would hand its turn back to the pace
    // until the next block.
    Pacer pace = Pacer::Pace;
    m_pacer.compare_exchange_strong(pace, Pacer::AwaitingMicrophone);
}

int EngineAudio::setPublicationNeeds(bool sending, bool microphone)
{
    std::lock_guard<std::mutex> lock(m_control);
    m_publicationsTakeMicrophone = microphone;
    sending = sending && !m_stopped;
    // Acts on a change only: a second publication that starts sending must not restart the pace.
    if (sending != m_sending) {
        // The outside sound learns of the sending before the first tick can ask it for blocks.
        m_outside.setSending(sending);
        if (sending)
            m_pace.start(kSendingPace, [this] { onPace(); });
        else
            m_pace.stop();
        m_sending = sending;
    }
    return updateMicrophone();
}

int EngineAudio::openMicrophoneTest(int index, int handle)
{
    capture::DeviceInfo microphone;
    if (!m_devices.device(EngineDevices::Microphones, index, microphone))
        return AveErrNoDevice;
    std::lock_guard<std::mutex> lock(m_control);
    const capture::CaptureError error = m_local.setMicrophone(microphone.id);
    if (error != capture::CaptureError::None)
        return aveErrorOf(error);
    // Entered before updateMicrophone, which looks at this set to decide. If the start fails, the
    // handle comes out again and the second call switches the microphone off unless something else
    // needs it.
    m_microphoneTests.insert(handle);
    const int result = updateMicrophone();
    if (result != AveOk) {
        m_microphoneTests.erase(handle);
        updateMicrophone();
    }
    return result;
}

int EngineAudio::closeMicrophoneTest(int handle)
{
    std::lock_guard<std::mutex> lock(m_control);
    if (!m_microphoneTests.erase(handle))
        return AveErrUnknownHandle;
    updateMicrophone();
    return AveOk;
}

int EngineAudio::openSpeakerTest(int index, const char *wavPath, int handle)
{
    if (!wavPath)
        return AveErrInvalidArgument;
    capture::DeviceInfo speaker;
    if (!m_devices.device(EngineDevices::Speakers, index, speaker))
        return AveErrNoDevice;
    std::lock_guard<std::mutex> lock(m_control);
    capture::CaptureError error = m_local.setSpeaker(speaker.id);
    std::string reason;
    if (error == capture::CaptureError::None)
        error = m_local.startSound(capture::LocalAudio::Sound::SpeakerTest, wavPath, -1, reason);
    if (error != capture::CaptureError::None) {
        m_trace.format(AveTraceError, "sound %s does not play on %s: %s %s", wavPath, speaker.name.c_str(),
                       capture::captureErrorText(error), reason.c_str());
        return aveErrorOf(error);
    }
    // Replaces the handle of an earlier test, whose closeSpeakerTest then answers
    // AveErrUnknownHandle and leaves the new sound playing.
    m_speakerTest = handle;
    return AveOk;
}

int EngineAudio::closeSpeakerTest(int handle)
{
    std::lock_guard<std::mutex> lock(m_control);
    if (handle != m_speakerTest)
        return AveErrUnknownHandle;
    m_speakerTest = -1;
    m_local.stopSound(capture::LocalAudio::Sound::SpeakerTest);
    return AveOk;
}

int EngineAudio::setPlaying(int handle, bool playing)
{
    std::lock_guard<std::mutex> lock(m_control);
    if (!playing) {
        // The speaker runs until the last stream leaves: with 4 and 7 playing, stopping 4 drops
        // its waiting sound and leaves the speaker on, and stopping 7 empties the set and turns it
        // off.
        m_playing.erase(handle);
        m_local.dropReceived(handle);
        m_local.setReceiving(!m_playing.empty());
        return AveOk;
    }
    if (m_stopped)
        return AveErrWrongState;
    const capture::CaptureError error = m_local.setReceiving(true);
    if (error != capture::CaptureError::None) {
        // The handle is not in the set yet, so this restores what the other streams need.
        m_local.setReceiving(!m_playing.empty());
        return deviceFailed(kSpeakerError, m_local.currentSpeaker(), error);
    }
    m_playing.insert(handle);
    return AveOk;
}

void EngineAudio::play(int handle, const int16_t *block)
{
    // Takes no m_control, so received sound does not wait for a device that is being opened or
    // closed.
    m_local.pushReceived(block, kBlock, handle);
}

int EngineAudio::putOutside(const unsigned char *pcm, int length, int sampleRate, int channels, int sampleBytes)
{
    if (!pcm || length < 1)
        return AveErrInvalidArgument;
    // Nothing is resampled or mixed down here, so any other format is refused rather than played
    // at the wrong speed.
    if (sampleRate != capture::kAudioSampleRate || channels != 1 || sampleBytes != int(sizeof(int16_t))) {
        m_trace.format(AveTraceError, "outside sound of %d Hz, %d channels, %d bytes a sample is refused", sampleRate,
                       channels, sampleBytes);
        return AveErrInvalidArgument;
    }
    return m_outside.put(pcm, length);
}

void EngineAudio::setOutsideInput(bool on)
{
    m_outside.setInput(on);
}

int EngineAudio::setOutsideScale(float scale)
{
    // NaN and infinity are refused because send could not round their products. 0 mutes the
    // outside sound, and values above 1 amplify it up to the clamp in send.
    if (!std::isfinite(scale) || scale < 0)
        return AveErrInvalidArgument;
    m_outsideScale = scale;
    return AveOk;
}

void EngineAudio::onMicrophoneBlock(const int16_t *samples, size_t count)
{
    if (AveObserver *o = m_observer)
        o->OnAveLocalPcm(reinterpret_cast<unsigned char *>(const_cast<int16_t *>(samples)),
                         int(count * sizeof(int16_t)), capture::kAudioSampleRate, 1);
    Pacer pacer = Pacer::AwaitingMicrophone;
    // A failed exchange puts the current value in pacer. AwaitingMicrophone becomes Microphone and
    // this block is sent; Microphone stays and sends too; Pace returns here, the observer having
    // had the sound already.
    if (!m_pacer.compare_exchange_strong(pacer, Pacer::Microphone) && pacer != Pacer::Microphone)
        return;
    int16_t block[kBlock] = {};
    // A short block is filled up with silence and a longer one is cut, because send reads exactly
    // kBlock samples.
    std::copy(samples, samples + std::min(count, kBlock), block);
    int16_t outside[kBlock] = {};
    m_outside.takeBlock(outside);
    send(block, outside);
}

// Keeps the sending going while the microphone does not (not yet, or failed).
void EngineAudio::onPace()
{
    if (m_pacer == Pacer::Microphone)
        return;
    const int16_t silence[kBlock] = {};
    // Several blocks can be due after a stall. With 320 samples a block, 960 samples make three
    // sends, at 0, 320 and 640; a remainder shorter than a block is not sent.
    const std::vector<int16_t> due = m_outside.takeDue();
    for (size_t block = 0; block + kBlock <= due.size(); block += kBlock)
        send(silence, due.data() + block);
}

void EngineAudio::send(const int16_t *microphone, const int16_t *outside)
{
    const float scale = m_outsideScale;
    int16_t scaled[kBlock];
    // Clamped before narrowing, or loud sound would wrap to the opposite sign: 20000 at scale 2
    // gives 40000 and is sent as 32767. The microphone's block passes unscaled.
    for (size_t i = 0; i < kBlock; ++i)
        scaled[i] = int16_t(std::clamp(std::lround(float(outside[i]) * scale), -32768L, 32767L));
    m_send(microphone, scaled);
}
