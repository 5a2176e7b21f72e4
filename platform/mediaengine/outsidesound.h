#pragma once

#include "audiodevice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Sound a host feeds from outside, on the host's own clock: it waits whole
// and in order, up to two seconds of it, until the sending takes it a block
// at a time; none of it is dropped, added to or time-scaled, whatever the
// size of the pieces it came in. Nothing is taken while no publication
// sends (it would only be heard late), and what waits is forgotten when the
// sending starts or stops.
//
// Where the sending keeps a pace of its own (no microphone sends), it
// follows the host: a block whose sound has not come by its turn goes as
// soon as it comes, with those behind it, so a host that is late now and
// then is heard late just as often, not ever later. A host that leaves the
// sending without sound for longer than kFollowedBlocks has stopped: the
// sending goes on with silence (after the last part of a block it fed) and
// follows it again once it feeds again. Where the microphone sets the pace,
// each of its blocks goes with the next whole block of this sound.
//
// Thread-safe: the host feeds on its thread, the sending takes on its own.
class OutsideSound
{
public:
    static constexpr std::chrono::seconds kCapacity {2};
    static constexpr size_t kCapacitySamples = kCapacity.count() * capture::kAudioSampleRate;
    static constexpr size_t kFollowedBlocks = capture::kSoundCatchUpBound / capture::kAudioBlockDuration;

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

    void forget();
    void moveBlock(std::vector<int16_t> &to, size_t count);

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
};
