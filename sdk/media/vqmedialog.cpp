/*
 * Sends log lines to the one listener in the slot, turning null file and function names into empty
 * strings.
 */
#include "vqmedialog.h"

namespace zorvi {

VqMediaLog &VqMediaLog::instance()
{
    static VqMediaLog log;
    return log;
}

void VqMediaLog::log(const char *file, int line, const char *function, const std::string &text)
{
    m_listener.call(
        [&](VqMediaLogListener &listener) { listener.log(0, file ? file : "", line, function ? function : "", text); });
}

} // namespace zorvi
