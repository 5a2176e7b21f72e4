#pragma once

#include "apiroutes.h"
#include "httpapi.h"
#include "kcpframeserver.h"
#include "peergate.h"
#include "serveroptions.h"
#include "signallinghub.h"
#include "tcpframeserver.h"
#include "udpmediarelay.h"

#include <memory>

namespace sdkserver {

// The whole server in one object, for the program and for tests that run it
// in process: the HTTP API, the signalling hub behind the TCP and KCP frame
// transports, and the media relay, each on 127.0.0.1 on the port the options
// name or one of the system's choosing. Each serves the programs of the user
// who runs the server (unless the options let other users in), as the
// kernel's socket tables tell.
class SdkServer
{
public:
    explicit SdkServer(const ServerOptions &options = {});
    ~SdkServer();
    SdkServer(const SdkServer &) = delete;
    SdkServer &operator=(const SdkServer &) = delete;

    // False, and nothing left running, when a port could not be bound.
    bool start();
    void stop();
    ServerPorts ports() const { return m_ports; }

private:
    ServerOptions m_options;
    ServerPorts m_ports;
    const std::unique_ptr<SocketOwners> m_socketOwners;
    PeerGate m_gate;
    // Declared before what feeds it: the transports end (and close their
    // sessions into the hub) before the hub goes.
    SignallingHub m_hub;
    ApiRoutes m_routes;
    HttpApi m_http;
    TcpFrameServer m_tcp;
    KcpFrameServer m_kcp;
    UdpMediaRelay m_media;
};

} // namespace sdkserver
