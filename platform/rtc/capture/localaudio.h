#pragma once

#include "audiodevicelist.h"
#include "runningdevice.h"
#include "speakeroutput.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capture {

// An engine's own microphone and speaker: which ones, their volumes and the
// microphone's gain, the microphone's level reports, and the sounds played
// to the speaker. Blocks, levels and microphone failures come on the
// microphone's thread; played blocks and speaker failures on the speaker's.
class LocalAudio
{
public:
    struct Callbacks
    {
        std::function<void(const int16_t *samples, size_t count)> onBlock;
        // The loudest the microphone was (0 to 255) over the last interval.
        std::function<void(int level)> onLevel;
        // The running capture failed and has ended; call stopFailed from
        // another thread to let go of the microphone.
        std::function<void(CaptureError, const std::string &)> onFailure;
        SpeakerOutput::Callbacks speaker;
    };

    // Starts out on the microphone preferred names (id or name) when listed,
    // else on the first listed, and on the first speaker listed.
    LocalAudio(std::shared_ptr<const AudioDeviceList> devices, const std::string &preferredMicrophone,
               Callbacks callbacks);

    std::vector<DeviceInfo> microphones() const { return m_microphone.devices(); }
    std::vector<DeviceInfo> speakers() const { return m_devices->speakers(); }
    std::string currentMicrophone() const { return m_microphone.current(); }
    std::string currentSpeaker() const;
    // Refused with NoDevice for an id not listed; what runs moves along.
    CaptureError setMicrophone(const std::string &id);
    CaptureError setSpeaker(const std::string &id);

    // 0 silences, 255 leaves the sound as it is.
    void setMicrophoneVolume(int volume);
    int microphoneVolume() const;
    // A factor on top of the volume (1: none); loud sound is clipped.
    void setMicrophoneGain(float gain);
    void setSpeakerVolume(int volume) { m_output.setVolume(volume); }
    int speakerVolume() const { return m_output.volume(); }

    // Level reports every intervalMs (rounded to whole blocks) while the
    // microphone runs; 0 or less: none.
    void setLevelInterval(int intervalMs);
    CaptureError setCapturing(bool on) { return m_microphone.setRunning(on); }
    bool isCapturing() const { return m_microphone.isRunning(); }
    // Changes each time a microphone starts (another chosen, or started again).
    uint64_t microphoneStarts() const { return m_microphone.starts(); }
    void stopFailed() { m_microphone.stopFailed(); }

    // Keeps the speaker open for what others say, each source (a member, a
    // stream) in turn.
    CaptureError setReceiving(bool on) { return m_output.setReceiving(on); }
    void pushReceived(const int16_t *samples, size_t count, int source = 0)
    {
        m_output.pushBlock(samples, count, source);
    }
    void dropReceived(int source) { m_output.dropSource(source); }

    // Loops a WAV file to the speaker (cycles below 0: until stopped), in one
    // of two places: the speaker test, or file playout.
    enum class Sound { SpeakerTest, FilePlayout };
    CaptureError startSound(Sound sound, const std::string &wavPath, int cycles, std::string &error);
    void stopSound(Sound sound);
    bool isPlaying(Sound sound) const { return m_output.isLooping(int(sound)); }

private:
    CaptureError start(Microphone &microphone);
    void onBlock(const int16_t *samples, size_t count);

    const std::shared_ptr<const AudioDeviceList> m_devices;
    const Callbacks m_callbacks;
    SpeakerOutput m_output;

    mutable std::mutex m_speakerMutex;
    std::string m_speaker;

    mutable std::mutex m_levelMutex; // what the microphone's thread reads
    int m_volume = 255;
    float m_gain = 1.0f;
    size_t m_blocksPerReport = 10;
    size_t m_blocksSeen = 0;
    int m_peak = 0;

    RunningDevice<Microphone> m_microphone; // last: its start reads the members above
};

} // namespace capture
