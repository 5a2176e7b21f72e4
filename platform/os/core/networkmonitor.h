#pragma once

#include <functional>

// Watches whether the machine can reach the internet over IPv4.
class NetworkMonitor
{
public:
    // Called on the monitor's own thread; it must not stop the monitor.
    using Callback = std::function<void(bool connected)>;

    virtual ~NetworkMonitor() = default;

    // Probes once (isConnected), then watches on a thread of its own: the
    // callback hears true when connectivity comes and false when it goes.
    // False when changes cannot be watched; the probe stands either way. A
    // second start changes nothing.
    virtual bool start(Callback callback) = 0;
    // The first probe's answer; later changes reach only the callback.
    virtual bool isConnected() const = 0;
    // No callback runs once this returns.
    virtual void stop() = 0;
};
