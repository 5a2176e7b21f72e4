#pragma once

#include "audiodevicelist.h"
#include "pacedworker.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capture {

// Plays to the chosen speaker, one 20 ms block at a time: received blocks with
// looped sounds mixed over them. The speaker is open only while something
// needs it (a loop, or receiving switched on).
class SpeakerOutput
{
public:
    static constexpr size_t kMaxQueuedBlocks = 10;

    explicit SpeakerOutput(std::shared_ptr<const AudioDeviceList> devices);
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
    // A received block, played in turn. Without an open speaker, or when
    // kMaxQueuedBlocks wait already, a block is counted and dropped; so is a
    // block the speaker refuses.
    void pushBlock(const int16_t *samples, size_t count);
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
    std::mutex m_control; // speaker id, speaker and worker
    std::string m_speakerId;
    std::unique_ptr<Speaker> m_speaker;
    PacedWorker m_worker;
    bool m_receiving = false;

    mutable std::mutex m_mutex; // what tick reads
    std::map<int, Loop> m_loops;
    std::deque<std::vector<int16_t>> m_queue;
    bool m_open = false;
    std::atomic<int> m_volume {255};
    std::atomic<uint64_t> m_dropped {0};
};

} // namespace capture
