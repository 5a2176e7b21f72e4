#pragma once

#include "audiodevice.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace capture {

// Sound that comes at its own uneven pace, handed out a 20 ms block at a
// time at the pace of whoever plays it. Before each block it notes how much
// sound waits beyond the block (the reserve): how far the reserve fell below
// its level of the moment is how late the sound came, and the latest the
// sound came in the last seconds, plus a small margin, is the reserve it
// keeps. It draws what waits back toward that: where the sound is quiet a
// little silence is dropped or added, within sound one pitch period is
// repeated, crossfaded, or left out once no pause came for half a second. A
// burst of sound is never dropped; sound beyond the capacity is refused. Where a block is not there in time the sound
// fades out and in again; once it ran dry (the sender stopped) it waits for a reserve before it plays again, or until
// no more sound comes.
//
// Not thread-safe: the one that pushes and the one that pulls share a lock.
class PlayoutBuffer
{
public:
    struct Settings
    {
        // Most samples that may wait; more are refused.
        size_t capacitySamples = kAudioSampleRate;
        // How long a late arrival is remembered, in blocks: 5 s of sound.
        size_t memoryBlocks = 250;
        // The reserve's level of the moment is its highest over these blocks.
        size_t levelBlocks = 25;
        // Kept beyond how late sound came.
        size_t marginSamples = 64;
        // Gathered before the first block, and again after running dry; taken
        // for how late sound comes until the arrivals said otherwise.
        size_t startReserveSamples = kAudioBlockSamples;
    };

    PlayoutBuffer()
        : PlayoutBuffer(Settings {})
    { }
    explicit PlayoutBuffer(Settings settings);

    // False, and nothing kept, when the samples do not fit.
    bool push(const int16_t *samples, size_t count);
    // The next kAudioBlockSamples into block, silence where there is no sound.
    void pull(int16_t *block);
    // Forgets the sound; it plays again once a reserve has gathered.
    void clear();

    size_t depth() const { return m_samples.size(); }

private:
    // A sliding window's largest values, oldest first.
    class WindowMax
    {
    public:
        void add(uint64_t number, long value, size_t length);
        long value() const { return m_values.front().second; }
        void clear() { m_values.clear(); }

    private:
        std::deque<std::pair<uint64_t, long>> m_values;
    };

    // Notes the reserve before a block is taken; what is missing to the
    // reserve wanted (negative: the excess).
    long remember(long reserve);
    // Changes the reserve toward the target by what the sound allows now;
    // the samples it added (negative: dropped).
    long shrink(long excess);
    long stretch(long deficit);
    // The pitch period (in samples, up to maxLag) at the head of the sound
    // when the sound repeats itself closely enough; 0 otherwise.
    size_t pitchPeriod(size_t maxLag) const;
    bool isQuiet(size_t count) const;
    // Plays from the reserve gathered, knowing nothing yet of how late sound comes.
    void startAnew();
    void takeBlock(int16_t *block);
    void underrun(int16_t *block);

    const Settings m_settings;
    std::deque<int16_t> m_samples;
    bool m_waiting = true; // for the start reserve
    size_t m_sizeWhileWaiting = 0;
    size_t m_waitedInVain = 0;
    size_t m_dryBlocks = 0;
    // Blocks in a row that began without a quiet stretch.
    size_t m_soundBlocks = 0;
    bool m_fadeIn = false;
    int16_t m_lastPlayed = 0;
    // Samples added minus samples dropped since the start: reserves are
    // compared as if every change had been made before them (each noted as
    // reserve - m_added), so the changes do not count as lateness.
    long m_added = 0;
    uint64_t m_blockNumber = 0;
    WindowMax m_level;
    WindowMax m_lateness;
};

} // namespace capture
