/*
 * Hands trace lines to the installed callback if the filter lets their level pass; format builds
 * the text and write delivers it.
 */
#include "enginetrace.h"

#include <cstdarg>
#include <cstdio>

void EngineTrace::write(int level, const std::string &text) const
{
    AveTraceCallback *callback = m_callback;
    if (callback && level <= m_filter)
        callback->OnAveTrace(level, text.data(), int(text.size()));
}

void EngineTrace::format(int level, const char *format, ...) const
{
    // Saves the formatting for lines nobody receives.
    if (!m_callback || level > m_filter)
        return;
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    // Cuts longer lines to 511 bytes.
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    write(level, line);
}
