#pragma once

#include "services/machineinfo.h"

namespace zorvi {

// Reads the thread count from /proc/self/status.
class ProcMachineInfo : public MachineInfo
{
public:
    int threadCount() override;
};

} // namespace zorvi
