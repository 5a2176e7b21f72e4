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

void LogDiagnostics::setUserInfo(const std::string &userId, const std::string &userName)
{
    m_log.setUserInfo(userId, userName);
}

void LogDiagnostics::setRoomInfo(const std::string &roomId, const std::string &roomName, int role)
{
    m_log.setRoomInfo(roomId, roomName, role);
}

void LogDiagnostics::uploadAllLog()
{
    m_log.uploadAllLog();
}

} // namespace zorvi
