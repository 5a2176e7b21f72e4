#pragma once

#include "defaultroutetracker.h"
#include "fdwatchthread.h"
#include "networkmonitor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Connectivity is an IPv4 default route: probed in /proc/net/route, followed
// through an rtnetlink socket that hears the kernel's route changes.
class NetlinkNetworkMonitor : public NetworkMonitor
{
public:
    explicit NetlinkNetworkMonitor(std::string routeFile = "/proc/net/route");
    ~NetlinkNetworkMonitor() override;

    bool start(Callback callback) override;
    bool isConnected() const override { return m_connected; }
    void stop() override;

private:
    bool probe() const;
    bool requestListing();
    bool readMessages();
    void closeSocket();

    const std::string m_routeFile;
    std::mutex m_mutex;
    std::atomic<bool> m_connected {false};
    bool m_started = false;
    // Fixed while the thread runs, and used by it alone.
    Callback m_callback;
    int m_socket = -1;
    std::unique_ptr<DefaultRouteTracker> m_tracker;
    std::vector<uint8_t> m_buffer;
    FdWatchThread m_thread;
};
