#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Follows the sound of each played stream through its level reports: says
// when a stream's first sound arrived, and gives once a second how loud each
// stream heard so far was over that second (0 when nothing came).
class SoundTally
{
public:
    // True for the stream's first report.
    bool heard(const std::string &id, int level);
    // The loudest level of each stream since the last call, by id; the
    // second starts anew.
    std::vector<std::pair<std::string, int>> second();
    // The stream is played anew: its next report is a first one again.
    void restart(const std::string &id);

private:
    std::mutex m_lock;
    std::map<std::string, int> m_loudest;
};
