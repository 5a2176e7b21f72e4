#pragma once

#include "vqmediasdk/status.h"

#include <list>
#include <string>

namespace zorvi {

class ReceiptListener;
class StatusListener;

// The status manager's calls (the facade and the stream manager use them).
class StatusManagerListener
{
public:
    virtual ~StatusManagerListener() = default;
    // The entries of the tag the manager has been told of, in arrival order.
    virtual std::list<Status> getStatusList(const std::string &tag) = 0;
    virtual void pushStatus(const std::string &tag, const std::string &statusExtend, ReceiptListener *listener) = 0;
    virtual void pushStatus(const std::string &tag, const std::string &statusExtend) = 0;
    virtual void deleteStatus(const std::string &statusId, ReceiptListener *listener) = 0;
    virtual void deleteStatus(const std::string &statusId) = 0;
    virtual void updateStatus(const std::string &statusId, const std::string &statusExtend, ReceiptListener *listener)
        = 0;
    virtual void addListener(StatusListener *) { }
    virtual void removeListener(StatusListener *) { }
    virtual void clearListeners() { }
};

} // namespace zorvi
