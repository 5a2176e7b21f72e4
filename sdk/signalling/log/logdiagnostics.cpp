#include "log/logdiagnostics.h"

#include "vqmediasdk/zorvilog.h"

namespace zorvi {

LogDiagnostics::LogDiagnostics(ZorviLog &log)
    : m_log(log)
{ }

void LogDiagnostics::logError(unsigned type, const std::string &text)
{
    m_log.logError(type, text);
}

void LogDiagnostics::logInfo(unsigned type, const std::string &text, bool immediate)
{
    m_log.logInfo(type, text, immediate);
}

} // namespace zorvi
