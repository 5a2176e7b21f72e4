#pragma once

#include "mediapacket.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Which pieces of a played stream's sound are heard. A publisher numbers
// its pieces from a start of its own, drawn anew each time it starts, so the
// pieces of one start are one sender. The current sender's pieces are heard
// in order (a late or repeated one is not); a piece of another start is held
// back until that start has shown itself a sender, by coming several pieces
// in order or after the current sender fell silent, and then it and the
// pieces held for it are heard and it is the current sender. So one stray
// piece, or a late piece of a start that was replaced, never takes the
// stream from its publisher, while a publisher that starts anew loses
// nothing of its new start.
class SoundSenderGate
{
public:
    // newSender: the first piece heard of a sender, so what is left of the
    // one before does not run into it.
    using Play = std::function<void(const int16_t *samples, size_t count, bool newSender)>;

    // Pieces in order that make a start the current one.
    static constexpr int kPiecesToTakeOver = 3;
    // A current sender not heard this long has fallen silent: any start
    // takes its place at its first piece.
    static constexpr int64_t kSilentMs = 500;

    // A piece that came at `nowMs` (any steady clock); `play` hears each
    // piece that is heard now, in order.
    void take(const MediaPacket &piece, int64_t nowMs, const Play &play);

private:
    struct Sender
    {
        uint32_t start = 0;
        uint32_t lastSequence = 0;
        int64_t heardMs = 0;
    };
    // A start not yet heard, with the pieces it sent so far.
    struct Candidate
    {
        Sender sender;
        std::vector<std::vector<int16_t>> pieces;
    };

    // Starts a few other senders may show at once: late pieces of earlier
    // starts, strays, and a publisher that started anew.
    static constexpr size_t kCandidates = 4;

    void hold(const MediaPacket &piece, int64_t nowMs, const Play &play);
    Candidate &candidateFor(uint32_t start, int64_t nowMs);
    void becomeCurrent(const MediaPacket &piece, int64_t nowMs);

    bool m_hasCurrent = false;
    Sender m_current;
    std::array<Candidate, kCandidates> m_candidates;
};
