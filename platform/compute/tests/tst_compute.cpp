/*
 * Checks the processor's list as this machine reports it, and the search for a usable device
 * against lists held by a fake.
 */
#include "cpuacceleratorlist.h"
#include "fakeacceleratorlist.h"

#include <gtest/gtest.h>

using compute::AcceleratorInfo;

TEST(CpuAcceleratorList, ListsTheProcessorAsARealDeviceWithADisplay)
{
    const auto devices = compute::CpuAcceleratorList().accelerators();
    // The lines below read the first entry, so an empty list has to end the test here.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(devices[0].name.empty());
    EXPECT_FALSE(devices[0].emulated);
    EXPECT_TRUE(devices[0].hasDisplay);
    EXPECT_TRUE(compute::hasHardwareAccelerator(compute::CpuAcceleratorList()));
}

struct DeviceCase
{
    // Becomes part of the test's name, where only letters, digits and underscores may stand.
    const char *label;
    std::vector<AcceleratorInfo> devices;
    bool usable;
};

class HardwareAccelerator : public testing::TestWithParam<DeviceCase>
{
};

TEST_P(HardwareAccelerator, NeedsARealDeviceWithADisplay)
{
    EXPECT_EQ(compute::hasHardwareAccelerator(compute::FakeAcceleratorList(GetParam().devices)), GetParam().usable);
}

// "headless" shows that being real is not enough, "realAfterEmulated" that an emulated first entry
// does not end the search.
INSTANTIATE_TEST_SUITE_P(
    Devices, HardwareAccelerator,
    testing::Values(DeviceCase {"none", {}, false},
                    DeviceCase {"emulatedOnly", {{"software", true, true}, {"reference", true, false}}, false},
                    DeviceCase {"headless", {{"compute card", false, false}}, false},
                    DeviceCase {"realAfterEmulated", {{"software", true, true}, {"gpu", false, true}}, true}),
    [](const testing::TestParamInfo<DeviceCase> &info) { return std::string(info.param.label); });
