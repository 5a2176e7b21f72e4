#include "eventlog.h"

EventLog::EventLog(std::FILE *out)
    : m_out(out)
{ }

void EventLog::event(std::initializer_list<std::string> words)
{
    std::string line;
    for (const std::string &word : words) {
        if (!line.empty())
            line += ' ';
        for (unsigned char c : word)
            line += (c < 0x20 || c == 0x7f) ? ' ' : char(c);
    }
    line += '\n';
    std::lock_guard<std::mutex> guard(m_lock);
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
}

void EventLog::error(const std::string &what, const std::string &detail)
{
    ++m_errors;
    event({"error", what, detail});
}
