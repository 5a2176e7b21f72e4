/*
 * Runs the real sound, USB and network monitors against the system and skips a test where the
 * first start fails. The network monitor is also given route files of the test's own through its
 * constructor, to check the state it takes from them at start.
 */
#include "netlinknetworkmonitor.h"
#include "pulseaudioendpointmonitor.h"
#include "udevusbdevicemonitor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The machine's own monitors start and stop cleanly where this machine has
// what they watch; nothing here changes the machine.

TEST(RealMonitors, SoundServerSubscription)
{
    PulseAudioEndpointMonitor monitor;
    if (monitor.start([](int, const std::string &) {}) == HotPlugMonitor::StartFailed)
        GTEST_SKIP() << "no sound server runs here";
    // Starting a running monitor again must succeed, and stopping it twice must do no harm.
    EXPECT_EQ(monitor.start([](int, const std::string &) {}), HotPlugMonitor::Started);
    monitor.stop();
    monitor.stop();
}

TEST(RealMonitors, UdevMonitor)
{
    UdevUsbDeviceMonitor monitor;
    if (monitor.start([](int, const std::string &) {}) == HotPlugMonitor::StartFailed)
        GTEST_SKIP() << "no device event socket here";
    EXPECT_EQ(monitor.start([](int, const std::string &) {}), HotPlugMonitor::Started);
    const auto before = std::chrono::steady_clock::now();
    monitor.stop();
    // Bounds the time that stop may take to end the watching. A stop that never returned would
    // hang here instead of failing.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    // It starts again after a stop.
    EXPECT_EQ(monitor.start([](int, const std::string &) {}), HotPlugMonitor::Started);
}

TEST(RealMonitors, NetlinkMonitorStartsAfterItsProbe)
{
    NetlinkNetworkMonitor monitor;
    if (!monitor.start([](bool) {}))
        GTEST_SKIP() << "no route socket here";
    std::ifstream file("/proc/net/route");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(monitor.isConnected(), countProcDefaultRoutes(text) > 0);
    EXPECT_TRUE(monitor.start([](bool) {}));
    monitor.stop();
}

class RouteFile : public testing::TestWithParam<std::pair<const char *, bool>>
{
};

TEST_P(RouteFile, FirstProbeReadsTheRouteTable)
{
    // A writable array, because mkstemp puts the real name in place of the six X characters.
    char path[] = "/tmp/routeXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the monitor reads it.
    std::ofstream(path) << GetParam().first;
    NetlinkNetworkMonitor monitor(path);
    monitor.start([](bool) {});
    EXPECT_EQ(monitor.isConnected(), GetParam().second);
    monitor.stop();
    unlink(path);
}

#define ROUTE_HEADER "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
INSTANTIATE_TEST_SUITE_P(
    Tables, RouteFile,
    testing::Values(std::make_pair(ROUTE_HEADER "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", true),
                    std::make_pair(ROUTE_HEADER "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", false),
                    std::make_pair("", false)));

TEST(RealMonitors, AMissingRouteTableProbesDisconnected)
{
    // A file that cannot be opened counts as having no default route.
    NetlinkNetworkMonitor monitor("/nonexistent/route");
    monitor.start([](bool) {});
    EXPECT_FALSE(monitor.isConnected());
}

} // namespace
