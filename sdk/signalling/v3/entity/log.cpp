/*
 * Stores a log text with three numbers in a private part that each object owns alone, so changing
 * a copy does not touch its source.
 */
#include "vqmediasdk/log.h"

#include "v3/entity/logprivate.h"
#include "v3/entity/privatecopy.h"

namespace zorvi {

Log::Log()
    : d(std::make_unique<LogPrivate>())
{ }

Log::Log(const std::string &log)
    : d(std::make_unique<LogPrivate>(LogPrivate {log, 0, 0, 0}))
{ }

// The length is stored as given, not measured from the text, and setLog does not update it either.
Log::Log(const std::string &log, int code, int level, int length)
    : d(std::make_unique<LogPrivate>(LogPrivate {log, code, level, length}))
{ }

Log::Log(const Log &other)
    : d(clonePrivate(other.d))
{ }

Log::~Log() = default;

Log &Log::operator=(const Log &other)
{
    // Assigning a log to itself changes nothing.
    if (this != &other)
        assignPrivate(d, other.d);
    return *this;
}

std::string Log::getLog() const
{
    return d->log;
}
void Log::setLog(const std::string &value)
{
    d->log = value;
}
int Log::getCode() const
{
    return d->code;
}
void Log::setCode(int value)
{
    d->code = value;
}
int Log::getLevel() const
{
    return d->level;
}
void Log::setLevel(int value)
{
    d->level = value;
}
int Log::getLength() const
{
    return d->length;
}
void Log::setLength(int value)
{
    d->length = value;
}

} // namespace zorvi
