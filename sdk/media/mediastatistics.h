#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zorvi {

// The running streams' figures between two reports: frames per second, frame
// sizes, loss, bandwidth, sound levels, the system volumes and the echo
// canceller's values. Keys are the ids the stream threads report under. Any
// thread may add; one lock guards it all.
class MediaStatistics
{
public:
    void countFrame(const std::string &id);
    // Kept only when it differs from the id's last size.
    void frameSize(const std::string &id, int width, int height);
    void loss(const std::string &id, int lossPercent);
    void volume(const std::string &id, int level);
    void band(long upload, long down);
    void aec(int erl, int erle, int rerl, int anlp);
    // The end of one second: the frames counted become that second's rate,
    // and the system volumes (-1 for muted) are kept.
    void sample(int mic, int sound, int mixSound);
    // Everything since the last report as compact JSON (members by name);
    // the figures start again.
    std::string takeReport();

private:
    std::mutex m_lock;
    std::map<std::string, int> m_frames;
    std::map<std::string, std::vector<int>> m_fps;
    std::map<std::string, std::vector<int>> m_loss;
    std::vector<std::pair<long, long>> m_band;
    std::vector<std::map<std::string, int>> m_aec;
    std::map<std::string, std::vector<int>> m_volume;
    std::map<std::string, std::vector<int>> m_sysVolume;
    std::map<std::string, std::vector<std::pair<int, int>>> m_size;
};

} // namespace zorvi
