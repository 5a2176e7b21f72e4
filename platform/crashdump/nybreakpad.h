#pragma once

#include "crashdumper.h"

// Crash dumps from a fatal-signal handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL
// or SIGABRT it writes "<prefix>_<unix time>.dmp" with the signal, the faulting
// address, a backtrace and optionally the memory map, then lets the signal end
// the process as it would have. The handlers are armed by setDumpPath and
// disarmed when this object goes; only one object is armed at a time.
class NyBreakpad : public CrashDumper
{
public:
    NyBreakpad();
    ~NyBreakpad() override;
    NyBreakpad(const NyBreakpad &) = delete;
    NyBreakpad &operator=(const NyBreakpad &) = delete;

    bool setDumpPath(const QString &folder, const QString &prefix, bool withMemoryMap) override;

private:
    bool m_armed = false;
};
