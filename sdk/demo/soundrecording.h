#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The sound the host played, kept from any thread up to kMaxSamples (later
// sound is not), to be written as a WAV file when the host leaves. Its time
// is the played time: while nothing was played (the engine's speaker rests
// when no stream plays, as in an outage that ended the plays) the file keeps
// the silence the listener heard, so an outage takes as long in the file as
// it did in the room, however the plays went through it. A speaker that was
// held up and then catches up with the blocks it owes played them in that
// time: the silence its delay first looked like is taken back as they come,
// so the file never runs ahead of the clock.
class SoundRecording
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kSampleRate = 16000;
    static constexpr size_t kMaxSamples = 10 * 60 * kSampleRate;
    // A shorter pause is a late delivery of the speaker's blocks, not a
    // rest: the blocks it owes follow.
    static constexpr Clock::duration kRestAfter = std::chrono::milliseconds(500);

    // Where a block of the sound kept begins, and when it was played.
    struct PlayedBlock
    {
        size_t sample;
        Clock::time_point playedAt;
    };

    // 16-bit samples in the machine's byte order, played just before `now`.
    void add(const unsigned char *pcm, size_t bytes, Clock::time_point now = Clock::now());
    bool save(const std::string &path, std::string &error);
    // Every block kept, where it lies in the sound as save() writes it: a
    // rest taken back moves the blocks after it.
    std::vector<PlayedBlock> playedBlocks();

private:
    // Under the lock, after `added` samples were kept.
    void takeBackRest(size_t playedSamples, size_t added);

    std::mutex m_lock;
    std::vector<int16_t> m_samples;
    std::vector<PlayedBlock> m_blocks;
    // When the first sound kept began to play.
    Clock::time_point m_start;
    // The silence of the last rest, from sample m_restFrom on, that blocks
    // delivered late may yet take back: no more than the rest's length of
    // sound can be owed, so only until that much came after it.
    size_t m_restFrom = 0;
    size_t m_restSamples = 0;
    size_t m_mayBeOwed = 0;
};
