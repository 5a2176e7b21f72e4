#pragma once

#include "audiodevice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

// Puts sound that comes in pieces of any size together into 20 ms blocks.
class SoundBlocks
{
public:
    using Block = std::array<int16_t, capture::kAudioBlockSamples>;

    // Calls whole(const int16_t *block) for each block the samples complete.
    template<class Whole> void add(const int16_t *samples, size_t count, Whole whole)
    {
        while (count > 0) {
            const size_t taken = std::min(count, m_block.size() - m_filled);
            std::copy(samples, samples + taken, m_block.begin() + long(m_filled));
            samples += taken;
            count -= taken;
            m_filled += taken;
            if (m_filled == m_block.size()) {
                m_filled = 0;
                whole(m_block.data());
            }
        }
    }
    void clear() { m_filled = 0; }
    // The samples of the block not yet whole.
    size_t waiting() const { return m_filled; }

private:
    Block m_block {};
    size_t m_filled = 0;
};

// The 20 ms blocks one thread makes and another takes at its own pace: at
// most maxBlocks wait (a full queue refuses more). Once it ran dry it gives
// nothing until kPrimeBlocks have gathered again, so two paces that differ by
// less than a block do not make a gap every other block. Any thread.
class SoundQueue
{
public:
    static constexpr size_t kPrimeBlocks = 2;

    explicit SoundQueue(size_t maxBlocks)
        : m_maxBlocks(maxBlocks)
    { }

    // False (and nothing kept) when the samples do not fit.
    bool push(const int16_t *samples, size_t count);
    // The oldest block into block, or false with block left as it was.
    bool pop(int16_t *block);
    void clear();

private:
    const size_t m_maxBlocks;
    std::mutex m_mutex;
    SoundBlocks m_incoming;
    std::deque<SoundBlocks::Block> m_blocks;
    bool m_primed = false;
};
