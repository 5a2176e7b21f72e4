#include "playoutbuffer.h"

#include "soundpause.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace capture {

namespace {

constexpr size_t kBlock = kAudioBlockSamples;
// Pitch periods from 2 ms (500 Hz) to 15 ms (67 Hz).
constexpr size_t kMinLag = 32;
constexpr size_t kMaxLag = 240;
// A period is left out or repeated only where the sound repeats itself this
// closely (2 * cross / energies, 1 for a perfect repeat of the same loudness).
constexpr double kMinLikeness = 0.8;
// The reserve may be this much above the target before it is drawn back, so
// it does not swing around the target.
constexpr long kSlack = 64;
constexpr size_t kFadeSamples = 48;
// Empty this many blocks in a row, the sender has stopped rather than come late.
constexpr size_t kDryBlocks = 5;
// Waiting for the start reserve, nothing more came for this many blocks.
constexpr size_t kWaitedInVainBlocks = 3;
// Speech pauses often enough that an excess is best dropped as silence: a
// pitch period is cut from sound (which a listener misses) only once the
// sound went on this many blocks without a pause, as music does.
constexpr size_t kSoundBlocksBeforeCutting = 25;

int16_t blend(int from, int to, size_t i, size_t length)
{
    const double weight = (double(i) + 0.5) / double(length);
    return int16_t(std::lround(double(from) * (1 - weight) + double(to) * weight));
}

} // namespace

PlayoutBuffer::PlayoutBuffer(Settings settings)
    : m_settings(settings)
{ }

bool PlayoutBuffer::push(const int16_t *samples, size_t count)
{
    if (m_samples.size() + count > m_settings.capacitySamples)
        return false;
    m_samples.insert(m_samples.end(), samples, samples + count);
    return true;
}

void PlayoutBuffer::clear()
{
    m_samples.clear();
    m_waiting = true;
    m_lastPlayed = 0;
}

void PlayoutBuffer::startAnew()
{
    m_waiting = false;
    m_dryBlocks = 0;
    m_fadeIn = false;
    m_added = 0;
    m_blockNumber = 0;
    m_level.clear();
    m_lateness.clear();
    m_lateness.add(0, long(m_settings.startReserveSamples), m_settings.memoryBlocks);
}

void PlayoutBuffer::WindowMax::add(uint64_t number, long value, size_t length)
{
    while (!m_values.empty() && m_values.back().second <= value)
        m_values.pop_back();
    m_values.emplace_back(number, value);
    while (m_values.front().first + length <= number)
        m_values.pop_front();
}

void PlayoutBuffer::pull(int16_t *block)
{
    if (m_waiting) {
        // Sound that stopped coming before the reserve gathered (the end of
        // what was said) plays all the same.
        m_waitedInVain = m_samples.size() == m_sizeWhileWaiting ? m_waitedInVain + 1 : 0;
        m_sizeWhileWaiting = m_samples.size();
        if (m_samples.size() < kBlock + m_settings.startReserveSamples
            && (m_samples.empty() || m_waitedInVain < kWaitedInVainBlocks)) {
            std::fill(block, block + kBlock, int16_t(0));
            return;
        }
        // A new start: how late sound came before the sender stopped is
        // forgotten with the stop.
        startAnew();
    }
    ++m_blockNumber;
    const long reserve = long(m_samples.size()) - long(kBlock);
    const long missing = remember(reserve);
    if (reserve < 0) {
        underrun(block);
        return;
    }
    m_dryBlocks = 0;
    m_soundBlocks = isQuiet(kBlock) ? 0 : m_soundBlocks + 1;
    if (missing > 0)
        m_added += stretch(missing);
    else if (missing < -kSlack)
        m_added += shrink(-missing);
    takeBlock(block);
}

long PlayoutBuffer::remember(long reserve)
{
    const long noted = reserve - m_added;
    m_level.add(m_blockNumber, noted, m_settings.levelBlocks);
    m_lateness.add(m_blockNumber, m_level.value() - noted, m_settings.memoryBlocks);
    // The lowest the reserve is expected to fall is its level less the
    // latest arrival remembered.
    const long lowest = m_level.value() + m_added - m_lateness.value();
    return long(m_settings.marginSamples) - lowest;
}

long PlayoutBuffer::shrink(long excess)
{
    const size_t silence = SoundPause::droppable(m_samples, size_t(excess), m_lastPlayed);
    if (silence > 0) {
        m_samples.erase(m_samples.begin(), m_samples.begin() + long(silence));
        return -long(silence);
    }
    if (m_soundBlocks < kSoundBlocksBeforeCutting)
        return 0;
    const size_t lag = pitchPeriod(std::min(size_t(excess), kMaxLag));
    if (lag == 0)
        return 0;
    // The first period fades into the second, which takes the place of both.
    for (size_t i = 0; i < lag; ++i)
        m_samples[lag + i] = blend(m_samples[i], m_samples[lag + i], i, lag);
    m_samples.erase(m_samples.begin(), m_samples.begin() + long(lag));
    return -long(lag);
}

long PlayoutBuffer::stretch(long deficit)
{
    if (isQuiet(SoundPause::kGuardSamples)) {
        const size_t silence = std::min(size_t(deficit), SoundPause::kMostPerBlock);
        m_samples.insert(m_samples.begin(), silence, int16_t(0));
        return long(silence);
    }
    // A period may overshoot what is missing: a voice's period may be longer.
    const size_t lag = pitchPeriod(kMaxLag);
    if (lag == 0)
        return 0;
    // After the first period, the second fades back into the first, and the
    // second follows once more.
    std::vector<int16_t> bridge(lag);
    for (size_t i = 0; i < lag; ++i)
        bridge[i] = blend(m_samples[lag + i], m_samples[i], i, lag);
    m_samples.insert(m_samples.begin() + long(lag), bridge.begin(), bridge.end());
    return long(lag);
}

size_t PlayoutBuffer::pitchPeriod(size_t maxLag) const
{
    maxLag = std::min(maxLag, m_samples.size() / 2);
    size_t best = 0;
    double bestLikeness = kMinLikeness;
    for (size_t lag = kMinLag; lag <= maxLag; ++lag) {
        double cross = 0;
        double energy = 0;
        for (size_t i = 0; i < lag; ++i) {
            const double first = m_samples[i];
            const double second = m_samples[lag + i];
            cross += first * second;
            energy += first * first + second * second;
        }
        const double likeness = energy > 0 ? 2 * cross / energy : 0;
        if (likeness > bestLikeness) {
            bestLikeness = likeness;
            best = lag;
        }
    }
    return best;
}

bool PlayoutBuffer::isQuiet(size_t count) const
{
    return SoundPause::isQuiet(m_samples, count, m_lastPlayed);
}

void PlayoutBuffer::takeBlock(int16_t *block)
{
    std::copy(m_samples.begin(), m_samples.begin() + long(kBlock), block);
    m_samples.erase(m_samples.begin(), m_samples.begin() + long(kBlock));
    if (m_fadeIn) {
        for (size_t i = 0; i < kFadeSamples; ++i)
            block[i] = blend(0, block[i], i, kFadeSamples);
        m_fadeIn = false;
    }
    m_lastPlayed = block[kBlock - 1];
}

// What there is fades out; silence stands in for the rest and delays what
// comes later by as much.
void PlayoutBuffer::underrun(int16_t *block)
{
    const size_t have = m_samples.size();
    std::copy(m_samples.begin(), m_samples.end(), block);
    m_samples.clear();
    const size_t fade = std::min(have, kFadeSamples);
    for (size_t i = 0; i < fade; ++i)
        block[have - fade + i] = blend(block[have - fade + i], 0, i, fade);
    std::fill(block + have, block + kBlock, int16_t(0));
    m_added += long(kBlock - have);
    m_lastPlayed = 0;
    m_fadeIn = true;
    m_dryBlocks = have == 0 ? m_dryBlocks + 1 : 0;
    if (m_dryBlocks >= kDryBlocks)
        m_waiting = true;
}

} // namespace capture
