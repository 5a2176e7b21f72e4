#pragma once

#include "audiodevicelist.h"
#include "runningdevice.h"
#include "speakeroutput.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The engine's own microphone and speaker: which ones, their volumes, the
// microphone's level reports, and the sounds played to the speaker. Blocks,
// levels and failures come on the microphone's thread.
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
        std::function<void(capture::CaptureError, const std::string &)> onFailure;
    };

    // Starts out on the microphone preferred names (id or name) when listed,
    // else on the first listed, and on the first speaker listed.
    LocalAudio(std::shared_ptr<const capture::AudioDeviceList> devices, const std::string &preferredMicrophone,
               Callbacks callbacks);

    std::vector<capture::DeviceInfo> microphones() const { return m_microphone.devices(); }
    std::vector<capture::DeviceInfo> speakers() const { return m_devices->speakers(); }
    std::string currentMicrophone() const { return m_microphone.current(); }
    std::string currentSpeaker() const;
    // Refused with NoDevice for an id not listed; what runs moves along.
    capture::CaptureError setMicrophone(const std::string &id);
    capture::CaptureError setSpeaker(const std::string &id);

    // 0 silences, 255 leaves the sound as it is.
    void setMicrophoneVolume(int volume);
    int microphoneVolume() const;
    void setSpeakerVolume(int volume) { m_output.setVolume(volume); }
    int speakerVolume() const { return m_output.volume(); }

    // Level reports every intervalMs (rounded to whole blocks) while the
    // microphone runs; 0 or less: none.
    void setLevelInterval(int intervalMs);
    capture::CaptureError setCapturing(bool on) { return m_microphone.setRunning(on); }
    bool isCapturing() const { return m_microphone.isRunning(); }
    void stopFailed() { m_microphone.stopFailed(); }

    // Keeps the speaker open for what members of a channel say.
    capture::CaptureError setReceiving(bool on) { return m_output.setReceiving(on); }
    void pushReceived(const int16_t *samples, size_t count) { m_output.pushBlock(samples, count); }

    // Loops a WAV file to the speaker (cycles below 0: until stopped), in one
    // of two places: the speaker test, or file playout.
    enum class Sound { SpeakerTest, FilePlayout };
    capture::CaptureError startSound(Sound sound, const std::string &wavPath, int cycles, std::string &error);
    void stopSound(Sound sound);
    bool isPlaying(Sound sound) const { return m_output.isLooping(int(sound)); }

private:
    capture::CaptureError start(capture::Microphone &microphone);
    void onBlock(const int16_t *samples, size_t count);

    const std::shared_ptr<const capture::AudioDeviceList> m_devices;
    const Callbacks m_callbacks;
    capture::SpeakerOutput m_output;

    mutable std::mutex m_speakerMutex;
    std::string m_speaker;

    mutable std::mutex m_levelMutex; // what the microphone's thread reads
    int m_volume = 255;
    size_t m_blocksPerReport = 10;
    size_t m_blocksSeen = 0;
    int m_peak = 0;

    RunningDevice<capture::Microphone> m_microphone; // last: its start reads the members above
};
