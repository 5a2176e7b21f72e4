#pragma once

#include "acceleratorlist.h"

namespace compute {

// This platform runs the kernels natively on the processor: it is listed as a
// real device, and as having a display because the frames it computes are
// already in the memory the host shows them from.
class CpuAcceleratorList : public AcceleratorList
{
public:
    std::vector<AcceleratorInfo> accelerators() const override;
};

} // namespace compute
