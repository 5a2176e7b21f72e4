/*
 * Assembles the server from its parts and runs them as one: a single hub is shared by the HTTP
 * routes, both frame transports and the media relay's admission, and one gate is handed to all
 * four listeners. Starting sets limits, binds the listeners and then publishes their ports;
 * stopping, or destruction, ends them in turn.
 */
#include "sdkserver.h"

#include "descriptorbudget.h"
#include "mediaadmission.h"
#include "serverlog.h"
#include "sockdiagsocketowners.h"

#include <random>
#include <unistd.h>

namespace sdkserver {

namespace {

// Each run hands out media ids from a start of its own, apart from the last run's.
uint64_t randomSeed()
{
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device();
}

} // namespace

SdkServer::SdkServer(const ServerOptions &options)
    : m_options(options)
    , m_socketOwners(std::make_unique<SockDiagSocketOwners>())
    , m_gate(*m_socketOwners, geteuid(), options.otherUsersAllowed)
    , m_hub(randomSeed())
    , m_routes(m_hub)
    , m_http(m_routes, m_gate)
    , m_tcp(m_hub, m_gate)
    , m_kcp(m_hub, m_gate)
    , m_media(mediaAdmission(m_hub), m_gate)
{
    m_kcp.setLoss(options.lossPercent, options.seed);
    m_media.setLoss(options.lossPercent, options.seed);
    m_tcp.setLoginTimeoutMs(options.loginTimeoutMs);
    m_kcp.setLoginTimeoutMs(options.loginTimeoutMs);
}

SdkServer::~SdkServer()
{
    stop();
}

bool SdkServer::start()
{
    // The caps derive from the raised descriptor limit and are in place before a listener can
    // accept.
    const DescriptorBudget budget = descriptorBudget(raiseDescriptorLimit(), TcpFrameServer::defaultMaxSessions);
    m_tcp.setMaxSessions(budget.tcpSessions);
    m_http.setMaxConnections(budget.httpConnections);
    // The first failed start skips the rest, so stop() also runs on listeners that were never
    // started, and again from the destructor.
    if (!m_tcp.start(m_options.tcpPort) || !m_kcp.start(m_options.udpPort) || !m_media.start(m_options.mediaPort)
        || !m_http.start(m_options.httpPort)) {
        stop();
        return false;
    }
    // Read back after binding, since an option of 0 leaves the choice of port to the system.
    m_ports.http = m_http.port();
    m_ports.tcp = m_tcp.port();
    m_ports.kcp = m_kcp.port();
    m_ports.media = m_media.port();
    m_routes.setPorts(m_ports);
    logNote("listening: http " + std::to_string(m_ports.http) + ", tcp " + std::to_string(m_ports.tcp) + ", kcp "
            + std::to_string(m_ports.kcp) + ", media " + std::to_string(m_ports.media) + "; " + budget.text()
            + "; serving " + (m_options.otherUsersAllowed ? "every user" : "uid " + std::to_string(geteuid())));
    return true;
}

void SdkServer::stop()
{
    m_http.stop();
    m_tcp.stop();
    m_kcp.stop();
    m_media.stop();
    m_ports = {};
}

} // namespace sdkserver
