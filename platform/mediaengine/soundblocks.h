#pragma once

#include "audiodevice.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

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
    // Forgets the block not yet whole.
    void clear() { m_filled = 0; }

private:
    Block m_block {};
    size_t m_filled = 0;
};
