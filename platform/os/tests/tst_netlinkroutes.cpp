#include "netlinknetworkmonitor.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

namespace {

// What the monitor reported, waited for with a generous limit.
class Reports
{
public:
    NetworkMonitor::Callback callback()
    {
        return [this](bool connected) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_reports.push_back(connected);
            }
            m_changed.notify_all();
        };
    }
    std::optional<bool> next()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return !m_reports.empty(); }))
            return std::nullopt;
        const bool report = m_reports.front();
        m_reports.pop_front();
        return report;
    }
    size_t pending()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<bool> m_reports;
};

bool run(const char *command)
{
    return std::system(command) == 0;
}

// The real kernel's route changes, in a network namespace of this process's
// own (which the test's main thread enters for good, so this program holds no
// other test), so the machine's own routes are never touched.
TEST(NetlinkNetworkMonitor, FollowsTheKernelsDefaultRoutes)
{
    if (unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "no network namespace of our own here (needs CAP_SYS_ADMIN)";
    if (!run("ip link set lo up"))
        GTEST_SKIP() << "the ip program is missing";

    Reports reports;
    NetlinkNetworkMonitor monitor;
    ASSERT_TRUE(monitor.start(reports.callback()));
    EXPECT_FALSE(monitor.isConnected());

    ASSERT_TRUE(run("ip route add default dev lo"));
    EXPECT_EQ(reports.next(), std::optional<bool>(true));
    // A second default route and a route to a network change nothing: only
    // the last default route's going is reported.
    ASSERT_TRUE(run("ip route add default dev lo metric 100"));
    ASSERT_TRUE(run("ip route add 10.9.0.0/16 dev lo"));
    ASSERT_TRUE(run("ip route del default dev lo metric 0"));
    ASSERT_TRUE(run("ip route del default dev lo metric 100"));
    EXPECT_EQ(reports.next(), std::optional<bool>(false));
    ASSERT_TRUE(run("ip route del 10.9.0.0/16 dev lo"));
    ASSERT_TRUE(run("ip route add default dev lo"));
    EXPECT_EQ(reports.next(), std::optional<bool>(true));
    monitor.stop();
    EXPECT_EQ(reports.pending(), 0u);

    // A monitor started now probes the route that is there.
    NetlinkNetworkMonitor second;
    ASSERT_TRUE(second.start([](bool) {}));
    EXPECT_TRUE(second.isConnected());
}

} // namespace
