#pragma once

#include "listenerslot.h"

#include <string>

namespace zorvi {

// Receives the media SDK's log lines.
class VqMediaLogListener
{
public:
    virtual void log(int level, const std::string &file, int line, const std::string &function, const std::string &text)
        = 0;

protected:
    ~VqMediaLogListener() = default;
};

// The one sink every log line of the media SDK goes through: to the listener
// when one is set, else nowhere. Any thread may log while another sets or
// clears the listener.
class VqMediaLog
{
public:
    static VqMediaLog &instance();

    // Both return once no line is still on its way to the old listener, so
    // that it may go. Not from inside a log line.
    void setListener(VqMediaLogListener *listener) { m_listener.set(listener); }
    void clearListener() { m_listener.set(nullptr); }
    // Always at level 0.
    void log(const char *file, int line, const char *function, const std::string &text);

private:
    ListenerSlot<VqMediaLogListener> m_listener;
};

} // namespace zorvi
