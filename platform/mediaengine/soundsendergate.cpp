/*
 * Picks the one sender whose sound is played when pieces from several starts arrive on a stream.
 * take plays the current sender's pieces straight away and passes those of other starts to hold,
 * which collects them per start until one has enough to take over. becomeCurrent makes every
 * switch and empties all candidates.
 */
#include "soundsendergate.h"

#include <algorithm>

namespace {

// Whether `sequence` comes after `last` (sequences wrap around).
bool isAfter(uint32_t sequence, uint32_t last)
{
    // The signed difference survives the wrap: 2 after 0xFFFFFFFE gives 4, so it is later, while a
    // repeat gives 0 and is not.
    return int32_t(sequence - last) > 0;
}

} // namespace

void SoundSenderGate::take(const MediaPacket &piece, int64_t nowMs, const Play &play)
{
    const bool silent = m_hasCurrent && nowMs - m_current.heardMs >= kSilentMs;
    if (!m_hasCurrent || (piece.sequenceStart != m_current.start && silent)) {
        becomeCurrent(piece, nowMs);
        play(piece.samples.data(), piece.sampleCount, true);
        return;
    }
    if (piece.sequenceStart != m_current.start) {
        hold(piece, nowMs, play);
        return;
    }
    // A late or repeated piece returns before heardMs is renewed, so it does not keep a silent
    // sender current.
    if (!isAfter(piece.sequence, m_current.lastSequence))
        return;
    m_current.lastSequence = piece.sequence;
    m_current.heardMs = nowMs;
    play(piece.samples.data(), piece.sampleCount, false);
}

void SoundSenderGate::hold(const MediaPacket &piece, int64_t nowMs, const Play &play)
{
    Candidate &candidate = candidateFor(piece.sequenceStart, nowMs);
    // A new candidate's lastSequence is only a filler, so its first piece is not compared.
    if (!candidate.pieces.empty() && !isAfter(piece.sequence, candidate.sender.lastSequence))
        return;
    candidate.sender.lastSequence = piece.sequence;
    candidate.sender.heardMs = nowMs;
    candidate.pieces.emplace_back(piece.samples.begin(), piece.samples.begin() + long(piece.sampleCount));
    if (candidate.pieces.size() < size_t(kPiecesToTakeOver))
        return;
    // Moved out first, because becomeCurrent clears the pieces of every candidate, this one
    // included.
    const std::vector<std::vector<int16_t>> held = std::move(candidate.pieces);
    becomeCurrent(piece, nowMs);
    for (size_t i = 0; i < held.size(); ++i)
        play(held[i].data(), held[i].size(), i == 0);
}

SoundSenderGate::Candidate &SoundSenderGate::candidateFor(uint32_t start, int64_t nowMs)
{
    for (Candidate &candidate : m_candidates) {
        // Empty pieces mark a free place, whose old start no longer counts.
        if (!candidate.pieces.empty() && candidate.sender.start == start)
            return candidate;
    }
    // A free place, else the one heard longest ago makes room.
    Candidate &room = *std::min_element(m_candidates.begin(), m_candidates.end(), [](const auto &a, const auto &b) {
        if (a.pieces.empty() != b.pieces.empty())
            return a.pieces.empty();
        return a.sender.heardMs < b.sender.heardMs;
    });
    room.pieces.clear();
    room.sender = {start, 0, nowMs};
    return room;
}

void SoundSenderGate::becomeCurrent(const MediaPacket &piece, int64_t nowMs)
{
    m_hasCurrent = true;
    m_current = {piece.sequenceStart, piece.sequence, nowMs};
    for (Candidate &candidate : m_candidates)
        candidate.pieces.clear();
}
