#include "vqmediasdk/zorvilog.h"

#include "http/httpclient.h"
#include "log/zorvilogprivate.h"

#include <cstdlib>

namespace zorvi {

// Never destroyed: the managers' workers log until the process is gone. Its
// report timers are stopped at exit, before the machine facts they sample
// (made while the log is made) go.
ZorviLog &ZorviLog::getInstance()
{
    static ZorviLog *const log = [] {
        auto *made = new ZorviLog;
        std::atexit([] { getInstance().d->stopReports(); });
        return made;
    }();
    return *log;
}

ZorviLog::ZorviLog()
    : d(std::make_unique<ZorviLogPrivate>(this, HttpClient::getInstance()))
{ }

ZorviLog::~ZorviLog() = default;

ZorviLogPrivate *ZorviLog::d_func() const
{
    return d.get();
}

void ZorviLog::setLogFile(const std::string &path)
{
    d->setLogFile(path);
}

void ZorviLog::setLogUrl(const std::string &url)
{
    d->setLogUrl(url);
}

void ZorviLog::setNameSpace(const std::string &nameSpace)
{
    d->setNameSpace(nameSpace);
}

void ZorviLog::setSdk(const std::string &sdk)
{
    d->setSdk(sdk);
}

void ZorviLog::setClientVersion(const std::string &version)
{
    d->setClientVersion(version);
}

void ZorviLog::setClientVersionNum(const std::string &versionNum)
{
    d->setClientVersionNum(versionNum);
}

void ZorviLog::setIsTest(bool isTest)
{
    d->setIsTest(isTest);
}

void ZorviLog::setServerTime(unsigned int seconds)
{
    d->setServerTime(seconds);
}

void ZorviLog::setUserInfo(const std::string &userId, const std::string &userName)
{
    d->setUserInfo(userId, userName);
}

void ZorviLog::setRoomInfo(const std::string &roomId, const std::string &roomName, int role)
{
    d->setRoomInfo(roomId, roomName, role);
}

void ZorviLog::log(unsigned int type, int level, const std::string &sdk, const std::string &msg,
                   const std::string &userId, const std::string &roomId)
{
    d->log(type, level, sdk, msg, userId, roomId);
}

void ZorviLog::logInfo(unsigned int type, const std::string &msg, bool force)
{
    d->logInfo(type, msg, force);
}

void ZorviLog::logError(unsigned int type, const std::string &msg)
{
    d->logError(type, msg);
}

void ZorviLog::closeLog()
{
    d->closeLog();
}

void ZorviLog::uploadAllLog()
{
    d->uploadAllLog();
}

} // namespace zorvi
