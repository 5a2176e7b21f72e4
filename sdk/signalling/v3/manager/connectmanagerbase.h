#pragma once

#include "v3/entity/signalbodies.h"
#include "v3/manager/manager.h"

#include "vqmediasdk/connectlistener.h"

namespace zorvi {

// The connection manager's listeners and its two records. The login values
// are fixed: the operating system is not detected, and connect() later sets
// version_code from the value given at initialisation.
class ConnectManagerBase : public Manager<ConnectListener *>
{
protected:
    ConnectManagerBase()
    {
        m_login.os = "win7";
        m_login.device = "win";
        m_login.sdk = 2;
        m_login.version_code = 7;
    }

    SignalSession m_session;
    LoginInfo m_login;
};

} // namespace zorvi
