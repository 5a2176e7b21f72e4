#pragma once

#include "soundrecording.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// When the host handed each block of sound over, on the machine's steady
// clock, so that another program can tell how long sound took from one host
// to another: the blocks it fed from its file to the SDK, kept from any
// thread up to kMaxBlocks, and the blocks the SDK played, as its recording
// keeps them. Written when the host leaves as lines "fed <sample> <us>" and
// "played <sample> <us>", where sample is the block's first sample in all it
// fed so far (in the played sound it saved).
class SoundTimes
{
public:
    static constexpr size_t kMaxBlocks = 2 * 10 * 60 * 50;

    void noteFed(uint64_t sample);
    bool save(const std::string &path, const std::vector<SoundRecording::PlayedBlock> &played, std::string &error);

private:
    struct Block
    {
        uint64_t sample;
        int64_t us;
    };

    std::mutex m_lock;
    std::vector<Block> m_blocks;
};
