#pragma once

#include <string>
#include <vector>

namespace compute {

// One device that can run the filter's kernels.
struct AcceleratorInfo
{
    std::string name;
    bool emulated = false; // a software stand-in for a device, too slow for live video
    bool hasDisplay = false; // can present what it computes without a copy to another device
};

// The devices a compute runtime offers; callers only look, they never own a device.
class AcceleratorList
{
public:
    virtual ~AcceleratorList() = default;
    virtual std::vector<AcceleratorInfo> accelerators() const = 0;
};

// True when one of the devices is real hardware attached to a display, the
// only kind worth running live video through.
bool hasHardwareAccelerator(const AcceleratorList &list);

} // namespace compute
