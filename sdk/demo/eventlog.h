#pragma once

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>

// The host's output: one line per event, written whole and flushed at once,
// from any thread. A reader matches lines by their first word.
class EventLog
{
public:
    explicit EventLog(std::FILE *out = stdout);

    // Words joined by spaces; control characters in them become spaces, so
    // a peer's text cannot start a line of its own.
    void event(std::initializer_list<std::string> words);
    // "error <what> <detail>", and the run counts as failed.
    void error(const std::string &what, const std::string &detail);
    bool hadError() const { return m_errors > 0; }

private:
    std::FILE *m_out;
    std::mutex m_lock;
    std::atomic<int> m_errors {0};
};
