#pragma once

#include "vqmediasdk/zorvi_export.h"

namespace zorvi {

class ZORVI_EXPORT ConnectListener
{
public:
    ConnectListener() = default;
    ConnectListener(const ConnectListener &) = default;
    ConnectListener &operator=(const ConnectListener &) { return *this; }
    virtual ~ConnectListener();
    virtual void onSessionDisconnected();
    virtual void onSessionConnected();
    virtual void onSessionFailed();
    virtual void onSessionOff();
    virtual void onSessionPackageLost();
    virtual void onServerArrChanged();
    virtual void onServerArrFinshed(int count);
};

} // namespace zorvi
