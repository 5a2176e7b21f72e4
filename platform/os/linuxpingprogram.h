#pragma once

#include "pingprogram.h"

// iputils ping, started directly (no shell) as "ping -c 1 -- host".
class LinuxPingProgram : public PingProgram
{
public:
    Result ping(const QString &host, int timeoutMs) override;
};
