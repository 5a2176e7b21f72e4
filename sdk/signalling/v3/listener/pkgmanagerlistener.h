#pragma once

#include <cstdint>
#include <string>

namespace zorvi {

class PkgListener;
class ReceiptListener;

// The package manager's calls (the facade and the user manager use them).
// Managers' interfaces keep their operations in declaration order.
class PkgManagerListener
{
public:
    virtual ~PkgManagerListener() = default;
    virtual void sendBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener) = 0;
    virtual void sendTcpBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener) = 0;
    virtual void sendUnicastPkg(const std::string &message, int64_t type, const std::string &receiver,
                                ReceiptListener *listener)
        = 0;
    virtual void sendTcpUnicastPkg(const std::string &message, int64_t type, const std::string &receiver,
                                   ReceiptListener *listener)
        = 0;
    virtual void addListener(PkgListener *listener) = 0;
    virtual void removeListener(PkgListener *listener) = 0;
    virtual void clearListeners() = 0;
    // The next socket broadcast names the own session as excluded again.
    virtual void resetExcludedSession() = 0;
};

} // namespace zorvi
