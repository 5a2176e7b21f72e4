#pragma once

#include "avetracecallback.h"

#include <atomic>
#include <string>

// Where the engine's trace lines go: the installed callback, for lines of the
// filter's level and below.
class EngineTrace
{
public:
    void setCallback(AveTraceCallback *callback) { m_callback = callback; }
    void setFilter(int filter) { m_filter = filter; }

    void write(int level, const std::string &text) const;
    void format(int level, const char *format, ...) const __attribute__((format(printf, 3, 4)));

private:
    std::atomic<AveTraceCallback *> m_callback {nullptr};
    std::atomic<int> m_filter {AveTraceInfo};
};
