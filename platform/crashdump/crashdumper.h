#pragma once

#include <QString>

// Writes a dump file when the process dies of a fatal error, so the error
// can be looked at after the fact.
class CrashDumper
{
public:
    virtual ~CrashDumper() = default;
    // Dumps go into folder, their names begin with prefix. withMemoryMap adds
    // the process's memory map, which a backtrace needs to be read on another
    // machine. False when the folder cannot be used; nothing is armed then.
    virtual bool setDumpPath(const QString &folder, const QString &prefix, bool withMemoryMap) = 0;
};
