#pragma once

#include "audiodevice.h"
#include "soundpause.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Sound a host feeds from outside, on the host's own clock: it waits in
// order, up to two seconds of it, until the sending takes it a block at a
// time; none of its sound is dropped, added to or time-scaled, whatever the
// size of the pieces it came in (only silence in its pauses is, below).
// Nothing is taken while no publication sends (it would only be heard late),
// and what waits is forgotten when the sending starts or stops.
//
// Where the sending keeps a pace of its own (no microphone sends), it
// follows the host: a block whose sound has not come by its turn goes as
// soon as it comes, with those behind it, so a host that is late now and
// then is heard late just as often, not ever later. A host that leaves the
// sending without sound for longer than kFollowedBlocks has stopped: the
// sending goes on with silence (after the last part of a block it fed) and
// follows it again once it feeds again. Where the microphone sets the pace,
// each of its blocks goes with the next whole block of this sound; a turn
// that the host's block missed goes without it, and the host's sound is a
// block later from then on, so that much is drawn back where it pauses, down
// to a block kept in reserve (or forgotten once the host stopped); turns
// missed in a pause come out of that same pause at once.
//
// A host whose sound runs on another clock than the sending (a sound card's)
// feeds a little faster than it is sent, so what waits would grow until it
// is refused. Where the least that waited over a while stays above
// kDrawBackTarget, what is beyond it is drawn back where the sound pauses,
// a little silence at a time; sound itself is never cut. A host at the
// sending's pace lets what waits fall near nothing at least once per piece,
// and is never drawn back.
//
// Thread-safe: the host feeds on its thread, the sending takes on its own.
class OutsideSound
{
public:
    static constexpr std::chrono::seconds kCapacity {2};
    static constexpr size_t kCapacitySamples = kCapacity.count() * capture::kAudioSampleRate;
    static constexpr size_t kFollowedBlocks = capture::kSoundCatchUpBound / capture::kAudioBlockDuration;
    static constexpr std::chrono::milliseconds kDrawBackTarget {60};
    // Longer than the longest piece a host can feed at its pace (all it may
    // keep), so that a host at the right pace shows a moment with nothing
    // waiting in each of them.
    static constexpr std::chrono::milliseconds kDrawBackWindow {2500};

    // 16-bit samples in the machine's byte order; a piece may end inside a
    // sample. AveOk; AveErrWrongState while the input is off or nothing
    // sends; AveErrFull when the piece does not fit. A refused piece leaves
    // nothing behind.
    int put(const unsigned char *pcm, int length);
    // Off forgets what waits.
    void setInput(bool on);
    void setSending(bool sending);

    // The microphone's turn: the next whole block; block left as it is when
    // none waits.
    void takeBlock(int16_t *block);
    // The sending's own turn: the blocks due now, one after another
    // (kAudioBlockSamples each); none while the host is late.
    std::vector<int16_t> takeDue();

private:
    static constexpr size_t kBlock = capture::kAudioBlockSamples;
    static constexpr size_t kGuard = capture::SoundPause::kGuardSamples;

    static constexpr size_t kDrawBackTargetSamples = kDrawBackTarget.count() * capture::kAudioSampleRate / 1000;
    static constexpr size_t kDrawBackTurns = kDrawBackWindow / capture::kAudioBlockDuration;

    void forget();
    // Before a block is taken: silence dropped at the head while an excess is
    // to be drawn back.
    void drawBack();
    void moveBlock(std::vector<int16_t> &to, size_t count);
    // After each turn: notes what waits and, once per window, the excess.
    void noteTurn();

    std::mutex m_mutex;
    std::deque<int16_t> m_samples;
    bool m_input = false;
    bool m_sending = false;
    // An odd byte that waits for its pair: half of the host's next sample.
    int m_pendingByte = -1;
    // The sending's turns whose blocks wait for the host, while it follows it.
    size_t m_owed = 0;
    bool m_following = false;
    size_t m_samplesAtLastTurn = 0;
    // Drawing back: the least that waited after a turn in this window, the
    // turns of it so far, what is still to be dropped for waiting too long
    // and for the microphone's turns the host missed, the last sample sent.
    size_t m_leastWaiting = kCapacitySamples;
    size_t m_turnsInWindow = 0;
    size_t m_excess = 0;
    size_t m_missed = 0;
    // Of those, the turns missed since the sound last paused: the gaps they
    // made lengthened this pause, which gives them back at once.
    size_t m_missedInPause = 0;
    int16_t m_lastTaken = 0;
    // The microphone's turns: whether the host's blocks came to the last
    // ones, and the turns in a row they missed since.
    bool m_hostFlows = false;
    size_t m_missedInRow = 0;
};
