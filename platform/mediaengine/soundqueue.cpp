/*
 * Evens out sound that arrives in uneven pieces by queueing it as whole blocks. push cuts and
 * stores, pop hands out one block at a time, and one mutex covers both ends.
 */
#include "soundqueue.h"

#include <algorithm>

bool SoundQueue::push(const int16_t *samples, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t wholeAfter = (m_incoming.waiting() + count) / capture::kAudioBlockSamples;
    // Checked before anything is stored, so a push is taken whole or refused whole.
    if (m_blocks.size() + wholeAfter > m_maxBlocks)
        return false;
    m_incoming.add(samples, count, [this](const int16_t *block) {
        m_blocks.emplace_back();
        std::copy(block, block + capture::kAudioBlockSamples, m_blocks.back().begin());
    });
    return true;
}

bool SoundQueue::pop(int16_t *block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Playing starts once kPrimeBlocks are waiting and then runs until a pop finds the queue
    // empty, after which the queue has to fill up again.
    if (!m_primed && m_blocks.size() < kPrimeBlocks)
        return false;
    if (m_blocks.empty()) {
        m_primed = false;
        return false;
    }
    m_primed = true;
    std::copy(m_blocks.front().begin(), m_blocks.front().end(), block);
    m_blocks.pop_front();
    return true;
}

void SoundQueue::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocks.clear();
    m_incoming.clear();
    m_primed = false;
}
