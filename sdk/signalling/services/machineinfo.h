#pragma once

namespace zorvi {

// What the SDK reports about the machine.
class MachineInfo
{
public:
    virtual ~MachineInfo() = default;
    // Threads of this process; 0 when they cannot be counted.
    virtual int threadCount() = 0;
};

} // namespace zorvi
