#pragma once

#include "audiodevicelist.h"
#include "pacedworker.h"
#include "playoutbuffer.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capture {

// Plays to the chosen speaker, one 20 ms block at a time: the received sound
// of each source (one per played stream), each through a playout buffer of
// its own, with looped sounds mixed over them. The speaker is open only while
// something needs it (a loop, or receiving switched on).
class SpeakerOutput
{
public:
    // Both run on the output's own thread, never while a lock of it is held.
    struct Callbacks
    {
        // Each block as it goes to the speaker, volume applied.
        std::function<void(const int16_t *samples, size_t count)> onPlayed;
        // The open speaker refused a block; said once per opening.
        std::function<void(CaptureError)> onFailure;
    };

    explicit SpeakerOutput(std::shared_ptr<const AudioDeviceList> devices, Callbacks callbacks = {});
    ~SpeakerOutput();

    // Empty: no speaker. A running output moves to the new speaker.
    CaptureError setSpeaker(const std::string &id);
    // 0 silences, 255 plays samples unchanged.
    void setVolume(int volume);
    int volume() const { return m_volume; }

    // Loops samples cycles times (below 0: until stopped), replacing what ran
    // under the same loop number.
    CaptureError startLoop(int loop, std::vector<int16_t> samples, int cycles);
    void stopLoop(int loop);
    bool isLooping(int loop) const;

    // Keeps the speaker open for received blocks.
    CaptureError setReceiving(bool on);
    // Received sound of a source, at most a block, played in turn with the
    // other sources'. Without an open speaker a block is counted and dropped;
    // so is one its source's buffer has no room for, and one the speaker
    // refuses.
    void pushBlock(const int16_t *samples, size_t count, int source = 0);
    // Forgets what waits of a source.
    void dropSource(int source);
    uint64_t droppedBlocks() const { return m_dropped; }

private:
    struct Loop
    {
        std::vector<int16_t> samples;
        size_t position = 0;
        int cyclesLeft = -1;
    };

    // Opens or closes the speaker as the loops and receiving need; m_control held.
    CaptureError update();
    void tick();

    const std::shared_ptr<const AudioDeviceList> m_devices;
    const Callbacks m_callbacks;
    std::mutex m_control; // speaker id, speaker and worker
    std::string m_speakerId;
    std::unique_ptr<Speaker> m_speaker;
    PacedWorker m_worker;
    bool m_receiving = false;

    mutable std::mutex m_mutex; // what tick reads
    std::map<int, Loop> m_loops;
    std::map<int, PlayoutBuffer> m_sources;
    bool m_open = false;
    bool m_failed = false; // since the speaker was opened
    std::atomic<int> m_volume {255};
    std::atomic<uint64_t> m_dropped {0};
};

} // namespace capture
