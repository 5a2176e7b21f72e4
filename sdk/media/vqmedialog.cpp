#include "vqmedialog.h"

#include <thread>

namespace zorvi {

VqMediaLog &VqMediaLog::instance()
{
    static VqMediaLog log;
    return log;
}

void VqMediaLog::clearListener()
{
    m_listener = nullptr;
    while (m_inFlight > 0)
        std::this_thread::yield();
}

void VqMediaLog::log(const char *file, int line, const char *function, const std::string &text)
{
    ++m_inFlight;
    VqMediaLogListener *listener = m_listener;
    if (listener)
        listener->log(0, file ? file : "", line, function ? function : "", text);
    --m_inFlight;
}

} // namespace zorvi
