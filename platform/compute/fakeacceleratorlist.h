#pragma once

#include "acceleratorlist.h"

namespace compute {

// A device list a test sets up front; counts how often it was consulted.
class FakeAcceleratorList : public AcceleratorList
{
public:
    explicit FakeAcceleratorList(std::vector<AcceleratorInfo> devices)
        : m_devices(std::move(devices))
    { }

    std::vector<AcceleratorInfo> accelerators() const override
    {
        ++m_queries;
        return m_devices;
    }

    int queries() const { return m_queries; }

private:
    std::vector<AcceleratorInfo> m_devices;
    mutable int m_queries = 0;
};

} // namespace compute
