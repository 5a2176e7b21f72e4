#include "outsidesound.h"

#include "aveerror.h"

#include <algorithm>
#include <cstring>

int OutsideSound::put(const unsigned char *pcm, int length)
{
    if (!pcm || length < 1)
        return AveErrInvalidArgument;
    // Checked under the lock that switching off clears under: a piece let in
    // just before would otherwise land after the clear and play much later.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_input || !m_sending)
        return AveErrWrongState;
    const int pendingBytes = m_pendingByte >= 0 ? 1 : 0;
    const size_t count = size_t(length + pendingBytes) / 2;
    if (m_samples.size() + count > kCapacitySamples)
        return AveErrFull;
    int offset = 0;
    if (pendingBytes) {
        const unsigned char pair[2] = {uint8_t(m_pendingByte), pcm[0]};
        int16_t sample;
        std::memcpy(&sample, pair, sizeof sample);
        m_samples.push_back(sample);
        offset = 1;
    }
    for (; offset + 1 < length; offset += 2) {
        int16_t sample;
        std::memcpy(&sample, pcm + offset, sizeof sample);
        m_samples.push_back(sample);
    }
    m_pendingByte = offset < length ? pcm[offset] : -1;
    return AveOk;
}

void OutsideSound::setInput(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_input == on)
        return;
    m_input = on;
    if (!on) {
        forget();
        m_pendingByte = -1;
    }
}

// What was fed before the sending stopped would only be heard late. The odd
// byte stays: it is half of the host's next sample.
void OutsideSound::setSending(bool sending)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sending = sending;
    forget();
}

void OutsideSound::forget()
{
    m_samples.clear();
    m_owed = 0;
    m_following = false;
    m_samplesAtLastTurn = 0;
    m_leastWaiting = kCapacitySamples;
    m_turnsInWindow = 0;
    m_excess = 0;
    m_missed = 0;
    m_missedInPause = 0;
    m_lastTaken = 0;
    m_hostFlows = false;
    m_missedInRow = 0;
}

void OutsideSound::drawBack()
{
    // Beyond the block taken, a block stays in reserve, so a host that feeds
    // a hair late does not miss the microphone's next turn again and again.
    const size_t kept = 2 * kBlock + kGuard;
    const size_t room = m_samples.size() - std::min(m_samples.size(), kept);
    // Turns missed in a pause lengthened it by their gaps: while the host's
    // pause goes on at the head, as much of it goes at once.
    const size_t quiet = capture::SoundPause::quietHead(m_samples, m_missedInPause + kGuard, m_lastTaken);
    size_t dropped = std::min({m_missedInPause, room, quiet - std::min(quiet, kGuard)});
    if (dropped == 0)
        dropped = capture::SoundPause::droppable(m_samples, std::min(m_missed + m_excess, room), m_lastTaken);
    m_samples.erase(m_samples.begin(), m_samples.begin() + long(dropped));
    const size_t fromMissed = std::min(dropped, m_missed);
    m_missed -= fromMissed;
    m_missedInPause -= std::min(dropped, m_missedInPause);
    m_excess -= dropped - fromMissed;
}

void OutsideSound::noteTurn()
{
    m_leastWaiting = std::min(m_leastWaiting, m_samples.size());
    if (++m_turnsInWindow < kDrawBackTurns)
        return;
    m_excess = m_leastWaiting > kDrawBackTargetSamples ? m_leastWaiting - kDrawBackTargetSamples : 0;
    m_leastWaiting = kCapacitySamples;
    m_turnsInWindow = 0;
}

void OutsideSound::moveBlock(std::vector<int16_t> &to, size_t count)
{
    drawBack();
    const auto end = m_samples.begin() + long(std::min(count, m_samples.size()));
    to.insert(to.end(), m_samples.begin(), end);
    m_samples.erase(m_samples.begin(), end);
    to.resize(to.size() + kBlock - std::min(count, kBlock), int16_t(0));
    m_lastTaken = to.back();
}

void OutsideSound::takeBlock(int16_t *block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The microphone sets the pace: the sending follows nobody.
    m_owed = 0;
    m_following = false;
    if (m_samples.size() >= kBlock) {
        drawBack();
        std::copy(m_samples.begin(), m_samples.begin() + long(kBlock), block);
        m_samples.erase(m_samples.begin(), m_samples.begin() + long(kBlock));
        m_hostFlows = true;
        m_missedInRow = 0;
        m_lastTaken = block[kBlock - 1];
        if (!std::all_of(block, block + kBlock, [](int16_t s) { return capture::SoundPause::isQuiet(s); }))
            m_missedInPause = 0;
    } else if (m_hostFlows) {
        m_missed = std::min(m_missed + kBlock, kCapacitySamples);
        if (capture::SoundPause::isQuiet(m_lastTaken))
            m_missedInPause = std::min(m_missedInPause + kBlock, m_missed);
        // A host that stopped is not late: what its missed turns cost is
        // gone with the sound it did not feed.
        if (++m_missedInRow > kFollowedBlocks) {
            m_hostFlows = false;
            m_missedInRow = 0;
            m_missed = 0;
            m_missedInPause = 0;
        }
    }
    noteTurn();
}

std::vector<int16_t> OutsideSound::takeDue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int16_t> due;
    // Turns the host misses are made up here, not drawn back.
    m_missed = 0;
    m_missedInPause = 0;
    m_owed = m_following ? m_owed + 1 : 1;
    for (; m_owed > 0 && m_samples.size() >= kBlock; --m_owed) {
        moveBlock(due, kBlock);
        m_following = true;
    }
    if (m_owed > 0 && (!m_following || m_owed > kFollowedBlocks)) {
        // Nobody feeds (any more): silence goes, after what is left of the
        // sound once nothing more came to it for a turn.
        const bool stopped = m_following || m_samples.size() == m_samplesAtLastTurn;
        moveBlock(due, stopped ? m_samples.size() : 0);
        m_owed = 0;
        m_following = false;
    }
    m_samplesAtLastTurn = m_samples.size();
    noteTurn();
    return due;
}
