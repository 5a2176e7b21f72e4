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
    // The session's link was lost (the server went, stopped answering or no
    // longer takes the session), once per loss; the SDK connects again by
    // itself.
    virtual void onSessionDisconnected();
    // A session is established: after the login, and again after each loss.
    virtual void onSessionConnected();
    virtual void onSessionFailed();
    virtual void onSessionOff();
    virtual void onSessionPackageLost();
    virtual void onServerArrChanged();
    virtual void onServerArrFinshed(int count);
};

} // namespace zorvi
