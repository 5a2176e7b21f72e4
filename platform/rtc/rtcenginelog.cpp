/*
 * Writes timestamped lines to a log file that may be named late. write() formats an entry, then
 * appends it or queues it in m_held; setFile() opens the file and drains that queue into it. One
 * mutex guards file, path and queue, so threads can log while the file changes.
 */
#include "rtcenginelog.h"

#include <chrono>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string line(RtcEngineLog::Level level, const std::string &text)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[40];
    const size_t length = std::strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S", &local);
    // Zero-padded so that every stamp keeps one width: 7 ms ends it with ".007]".
    std::snprintf(stamp + length, sizeof stamp - length, ".%03d]", ms);
    // Indexed by level, so the order must match the Level enum.
    static const char *const tags[] = {"[info]", "[warning]", "[error]"};
    return std::string(stamp) + tags[level] + text + "\n";
}

// For appending; a new file is the user's own (0600), as every log is.
std::FILE *openPrivately(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE *file = ::fdopen(fd, "a");
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

RtcEngineLog::~RtcEngineLog()
{
    if (m_file)
        std::fclose(m_file);
}

bool RtcEngineLog::setFile(const std::string &path)
{
    std::FILE *file = path.empty() ? nullptr : openPrivately(path);
    // Checked before the swap, so an empty path or a failed open leaves the current file in use.
    if (!file)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = file;
    m_path = path;
    for (const std::string &held : m_held)
        std::fputs(held.c_str(), m_file);
    m_held.clear();
    std::fflush(m_file);
    return true;
}

std::string RtcEngineLog::file() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

void RtcEngineLog::write(Level level, const std::string &text)
{
    const std::string entry = line(level, text);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file) {
        m_held.push_back(entry);
        // With 500 lines held, the 501st pushes out the oldest.
        if (m_held.size() > kHeldLines)
            m_held.pop_front();
        return;
    }
    std::fputs(entry.c_str(), m_file);
    std::fflush(m_file);
}
