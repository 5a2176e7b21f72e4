#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

// The engine's own log file. Lines written before the file is named are held
// (the newest kHeldLines) and land in it once it is.
class RtcEngineLog
{
public:
    enum Level { Info, Warning, Error };
    static constexpr size_t kHeldLines = 500;

    RtcEngineLog() = default;
    RtcEngineLog(const RtcEngineLog &) = delete;
    RtcEngineLog &operator=(const RtcEngineLog &) = delete;
    ~RtcEngineLog();

    // Appends to path from now on; false, keeping the file it had, when path
    // cannot be opened for appending.
    bool setFile(const std::string &path);
    std::string file() const;
    void write(Level level, const std::string &text);

private:
    mutable std::mutex m_mutex;
    std::string m_path;
    std::FILE *m_file = nullptr;
    std::deque<std::string> m_held;
};
