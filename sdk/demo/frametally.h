#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

// Counts the frames of each stream and says when a count is worth a line:
// the 1st, 10th, 100th ... frame, the first frame of another size, and the
// first frame after a pause (the stream came back).
class FrameTally
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds pause {500};

    // The size as "WxH" and the stream's count when the frame is worth a
    // line; false otherwise.
    bool count(const std::string &id, int width, int height, std::string &size, long &frames,
               Clock::time_point now = Clock::now());
    // The stream is played anew: its count starts again from its 1st frame.
    void restart(const std::string &id);
    // Whether any frame of any stream came.
    bool any() const;

private:
    struct Tally
    {
        long frames = 0;
        long nextReport = 1;
        // No frame has size -1x-1, so the first one counts as a new size.
        int width = -1;
        int height = -1;
        Clock::time_point last;
    };
    mutable std::mutex m_lock;
    bool m_any = false;
    std::map<std::string, Tally> m_tallies;
};
