#include "signal/signalmanager.h"

#include "log/machineinfo.h"
#include "sdkconfig.h"
#include "sdkruntime.h"
#include "services/diagnosticslog.h"
#include "services/sdkservices.h"
#include "services/signaltransport.h"
#include "signal/transportfactory.h"
#include "util/sdkjson.h"
#include "util/threadpool.h"
#include "util/timer.h"
#include "v3/entity/signalbodies.h"
#include "v3/entity/statusbeans.h"
#include "v3/entity/streambean.h"
#include "v3/listener/connectmanagerlistener.h"
#include "v3/listener/secretmanagerlisteners.h"

#include <cstdio>

namespace zorvi {

namespace {

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Debug texts for a developer at the console, only when asked for.
void debugText(const char *text)
{
    if (sdkConfig().debugOutput)
        std::fprintf(stdout, "%s\n", text);
}

} // namespace

// Transport callbacks arrive on the transport's thread and only queue work.
class SignalManager::Observer : public RtcSignalObserve
{
public:
    explicit Observer(SignalManager &manager)
        : m_manager(manager)
    { }

    void SignalMsgCallBack(const char *data, int length, int) override
    {
        if (!data || length < SignalFrame::headerSize)
            return;
        m_manager.post(&SignalManager::msgCallBack, SignalMessage::fromBytes(data, length));
    }

    void SignalStatusCallBack(int status, std::string host, int port) override
    {
        m_manager.log(__LINE__, "zorvi::RtcSignalObserveImpl::SignalStatusCallBack",
                      "ConnectToServer555" + host + " status:" + std::to_string(status));
        m_manager.m_pool->post([this, status, host, port] { m_manager.statusCallBack(status, host, port); });
    }

    void SignalSendCallBack(int msgId, int result, const char *, int) override
    {
        if (msgId == -1 && result == 0) {
            m_manager.onHeartbeatWritten();
        } else if (result == -1 && sdkConfig().debugOutput) {
            std::fprintf(stdout, "send msg failed:%d\n", msgId);
        }
    }

private:
    SignalManager &m_manager;
};

SignalManager::SignalManager(ManagerRegistry &registry, DiagnosticsLog &diagnostics, MachineInfo &machine,
                             TransportFactory &transports)
    : m_registry(registry)
    , m_diagnostics(diagnostics)
    , m_machine(machine)
    , m_transports(transports)
    , m_observer(std::make_unique<Observer>(*this))
    , m_packetMonitor(std::make_unique<Timer>())
    , m_keepTimer(std::make_unique<Timer>())
    , m_signalKeep(std::make_unique<Timer>())
    , m_pool(std::make_unique<ThreadPool>(1))
{
    m_packetMonitor->startTimer(sdkConfig().packetMonitorMs, [this] { monitorPackets(); });
}

SignalManager::~SignalManager()
{
    m_packetMonitor->expire();
    m_keepTimer->expire();
    m_signalKeep->expire();
    StopService();
    stopUdpService();
    m_pool.reset(); // queued frames are dropped; nothing may run on a half-gone manager
}

SignalManager &SignalManager::getInstance()
{
    static DefaultTransportFactory transports;
    static SignalManager manager(sdkRuntime().registry(), sdkServices().diagnostics(), sdkServices().machine(),
                                 transports);
    return manager;
}

void SignalManager::log(int line, const char *function, const std::string &msg)
{
    logLine("signalmanager", line, function, msg);
}

int64_t SignalManager::msSinceLastReceive() const
{
    return steadyMs() - m_lastReceiveMs;
}

void SignalManager::post(void (SignalManager::*work)(const SignalMessage &), SignalMessage message)
{
    m_pool->post([this, work, message = std::move(message)] { (this->*work)(message); });
}

int SignalManager::SetServerList(const std::list<ServerAddress> &servers)
{
    m_isUdp = false;
    log(__LINE__, "zorvi::SignalManager::SetServerList", "signal server size:" + std::to_string(servers.size()));
    std::lock_guard<std::mutex> guard(m_tcpLock);
    if (m_tcp) {
        log(__LINE__, "zorvi::SignalManager::SetServerList", "stop rtc");
        m_tcp->stop();
        m_tcp.reset();
    }
    log(__LINE__, "zorvi::SignalManager::SetServerList", "new rtc");
    m_tcp = m_transports.createTcp(m_observer.get(), servers);
    return 0;
}

int SignalManager::setUdpServerList(const std::list<ServerAddress> &servers)
{
    log(__LINE__, "zorvi::SignalManager::setUdpServerList", "signal server size:" + std::to_string(servers.size()));
    std::lock_guard<std::mutex> guard(m_udpLock);
    if (m_udp) {
        log(__LINE__, "zorvi::SignalManager::setUdpServerList", "stop rtc");
        m_udp->stop();
        m_udp.reset();
    }
    log(__LINE__, "zorvi::SignalManager::setUdpServerList", "new rtc");
    m_udp = m_transports.createUdp(m_observer.get(), servers);
    m_isUdp = true;
    return 0;
}

int SignalManager::startService()
{
    debugText("start service");
    std::lock_guard<std::mutex> guard(m_tcpLock);
    if (m_tcp) {
        debugText("start service1");
        log(__LINE__, "zorvi::SignalManager::startService",
            "startService rtc:" + std::to_string(m_machine.threadCount()));
        return m_tcp->start();
    }
    startUpdService();
    log(__LINE__, "zorvi::SignalManager::startService", "startService rtc is exist");
    return 0;
}

int SignalManager::startUpdService()
{
    debugText("start service");
    std::lock_guard<std::mutex> guard(m_udpLock);
    if (m_udp) {
        debugText("start service1");
        log(__LINE__, "zorvi::SignalManager::startUpdService",
            "startService rtc:" + std::to_string(m_machine.threadCount()));
        return m_udp->start();
    }
    log(__LINE__, "zorvi::SignalManager::startUpdService", "startService rtc is exist");
    return 0;
}

int SignalManager::StopService()
{
    {
        std::lock_guard<std::mutex> guard(m_tcpLock);
        if (m_tcp) {
            debugText("stop rtc");
            log(__LINE__, "zorvi::SignalManager::StopService", "stop rtc rtc");
            const int result = m_tcp->stop();
            m_tcp.reset();
            return result;
        }
    }
    stopUdpService();
    log(__LINE__, "zorvi::SignalManager::StopService", "signal is delete rtc rtc");
    return 0;
}

int SignalManager::stopUdpService()
{
    std::lock_guard<std::mutex> guard(m_udpLock);
    if (m_udp) {
        debugText("stop rtc");
        log(__LINE__, "zorvi::SignalManager::stopUdpService", "stop rtc rtc");
        m_udp->stop();
        m_udp.reset();
        return 0;
    }
    log(__LINE__, "zorvi::SignalManager::stopUdpService", "signal is delete rtc rtc");
    return 0;
}

int SignalManager::sendFrame(const char *frame, int length, int, int msgId)
{
    {
        std::lock_guard<std::mutex> guard(m_tcpLock);
        if (m_tcp)
            return m_tcp->send(frame, length, msgId, 1);
    }
    std::lock_guard<std::mutex> guard(m_udpLock);
    if (m_udp)
        return m_udp->send(frame, length, msgId, 1);
    return 0;
}

int SignalManager::nextMsgId()
{
    return m_nextMsgId++;
}

bool SignalManager::isUdp() const
{
    return m_isUdp;
}

void SignalManager::reconnect()
{
    {
        std::lock_guard<std::mutex> guard(m_tcpLock);
        if (m_tcp)
            m_tcp->reconnect();
    }
    std::lock_guard<std::mutex> guard(m_udpLock);
    if (m_udp)
        m_udp->reconnect();
}

void SignalManager::setNetworkConnected(bool connected)
{
    {
        std::lock_guard<std::mutex> guard(m_tcpLock);
        if (m_tcp) {
            m_tcp->setNetworkConnected(connected);
            return;
        }
    }
    std::lock_guard<std::mutex> guard(m_udpLock);
    if (m_udp)
        m_udp->setNetworkConnected(connected);
}

void SignalManager::stopKeepTimer()
{
    if (m_keepArmed)
        m_signalKeep->expire();
    m_keepTimer->expire();
}

void SignalManager::startKeepTimer()
{
    if (m_keepTimer->isRunning()) {
        log(__LINE__, "zorvi::SignalManager::startKeepTimer", "signal keep timer is running");
        return;
    }
    m_keepTimer->startTimer(sdkConfig().keepTimerMs, [this] { checkKeepTimeout(); });
}

void SignalManager::onHeartbeatWritten()
{
    if (m_keepArmed)
        m_signalKeep->startOnce(sdkConfig().keepWatchdogMs, [this] { checkSignalKeep(); });
}

void SignalManager::msgCallBack(const SignalMessage &message)
{
    if (message.type == 0)
        return;
    m_lastReceiveMs = steadyMs();
    const std::string &body = message.body;
    const ManagerRegistry &r = m_registry;
    const char *const function = "zorvi::SignalManager::msgCallBack";
    switch (message.type) {
    case MsgSessionAck:
        checkPackageIndex(body, false);
        if (r.connectEvents)
            r.connectEvents->onConnectSuccess(1, readSignalSession(body));
        break;
    case MsgPackageIndex:
        checkPackageIndex(body, true);
        break;
    case MsgUserIn:
        checkPackageIndex(body, false);
        if (r.userEvents)
            r.userEvents->onSecretUserIn(readUserRecord(body));
        break;
    case MsgSessionOff:
        stopKeepTimer();
        m_keepArmed = false;
        log(__LINE__, function, "recevie V2_S2C_OFF msg" + body);
        checkPackageIndex(body, false);
        if (r.connectEvents)
            r.connectEvents->onSessionOff();
        break;
    case MsgMemberCount:
        checkPackageIndex(body, false);
        // Only the low 32 bits count; a frame without a count changes nothing.
        if (const std::optional<int64_t> count = readMemberCount(body)) {
            if (r.userEvents)
                r.userEvents->onSecretUserNum(int(uint32_t(*count)));
        } else {
            log(__LINE__, function, "member count without a value:" + body);
        }
        break;
    case MsgUserOut:
        checkPackageIndex(body, false);
        if (r.userEvents)
            r.userEvents->onSecretUserChanged(readUserOutRecord(body));
        break;
    case MsgUserEvent:
        checkPackageIndex(body, false);
        if (r.userEvents)
            r.userEvents->onSecretUserOut(readSessionId(body));
        break;
    case MsgChat:
        checkPackageIndex(body, false);
        if (r.chatEvents)
            r.chatEvents->onChatMessage(readChat(body));
        break;
    case MsgUserEventG:
        checkPackageIndex(body, false);
        if (r.userEvents)
            r.userEvents->onSecretUserDisconnect(readSessionId(body));
        break;
    case MsgRpc:
        checkPackageIndex(body, false);
        if (r.rpcEvents)
            r.rpcEvents->onRpcMessage(readRpc(body));
        break;
    case MsgStatusAdd:
        log(__LINE__, function, "S2C_STATUS_ADD:" + body);
        checkPackageIndex(body, false);
        if (r.statusEvents)
            r.statusEvents->onSecretStatusAdd(StatusAddBean::read(body));
        streamFollowUp(message);
        break;
    case MsgStatusDelete:
        log(__LINE__, function, "S2C_STATUS_DELETE:" + body);
        checkPackageIndex(body, false);
        if (r.statusEvents)
            r.statusEvents->onSecretStatusDelete(StatusDeleteBean::read(body));
        streamFollowUp(message);
        break;
    case MsgStatusUpdate:
        log(__LINE__, function, "V3_S2C_STATUS_UPDATE:" + body);
        checkPackageIndex(body, false);
        if (r.statusEvents)
            r.statusEvents->onSecretStatusChanged(StatusUpdateBean::read(body));
        break;
    case MsgPackage:
        if (r.pkgEvents)
            r.pkgEvents->onPkgMessage(body);
        break;
    case MsgKeepAck:
        stopKeepTimer();
        m_keepArmed = true;
        break;
    default:
        break; // a type this client does not know
    }
}

void SignalManager::streamFollowUp(const SignalMessage &message)
{
    Json::Value root;
    if (!parseJson(message.body, root))
        return;
    std::string tag;
    readText(root, "tag", tag);
    if (tag != "stream" || !m_registry.streamEvents)
        return;
    std::string statusId;
    readText(root, "status_id", statusId);
    if (message.type == MsgStatusAdd) {
        std::string statusExtend;
        std::string sessionId;
        readText(root, "status_extend", statusExtend);
        readText(root, "session_id", sessionId);
        m_registry.streamEvents->onSecretStreamCreate(StreamBean(statusExtend, sessionId, statusId));
    } else {
        log(__LINE__, "zorvi::SignalManager::msgCallBack", "remove stream:" + statusId);
        m_registry.streamEvents->onSecretStreamDestory(StreamBean(std::string(), std::string(), statusId));
    }
}

void SignalManager::checkPackageIndex(const std::string &body, bool isIndexFrame)
{
    const PackageIndex index = readPackageIndex(body);
    if (index.last_index.empty() || index.current_index.empty())
        return;
    if (!m_packageIndex.empty() && m_packageIndex != index.last_index && m_registry.connectEvents)
        m_registry.connectEvents->onPackageLost();
    if (m_packageIndex.empty() && !isIndexFrame)
        log(__LINE__, "zorvi::SignalManager::checkPackageIndex", "package check: index cant empty");
    m_packageIndex = index.current_index;
}

void SignalManager::statusCallBack(int status, const std::string &host, int port)
{
    log(__LINE__, "zorvi::SignalManager::statusCallBack",
        "statusCallBack" + host + " status:" + std::to_string(status) + " isUdp:" + (m_isUdp ? "1" : "0"));
    if (m_registry.connectEvents)
        m_registry.connectEvents->onConnectStatusChanged(1, status, host, port);
    if (status == -1) {
        Json::Value where(Json::objectValue);
        where["ip"] = host;
        where["port"] = port;
        m_diagnostics.logInfo(1017, jsonToText(where), false);
        m_keepArmed = false;
    } else {
        m_keepArmed = true;
    }
}

void SignalManager::monitorPackets()
{
    int queued = 0;
    int delay = 0;
    bool connected = false;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(m_tcpLock);
        if (m_tcp) {
            m_tcp->getSendState(&queued, &delay, &connected);
            found = true;
        }
    }
    if (!found) {
        std::lock_guard<std::mutex> guard(m_udpLock);
        if (!m_udp)
            return;
        m_udp->getSendState(&queued, &delay, &connected);
    }
    if (queued > 0) {
        log(__LINE__, "zorvi::SignalManager::SignalManager",
            "signal packets: size:" + std::to_string(queued) + " delay:" + std::to_string(delay)
                + " isConnect:" + (connected ? "1" : "0") + " failed:0");
    }
    if (queued > 5) {
        Json::Value report(Json::objectValue);
        report["delay"] = delay;
        report["size"] = queued;
        m_diagnostics.logError(1016, jsonToText(report));
    }
}

void SignalManager::checkKeepTimeout()
{
    if (msSinceLastReceive() < sdkConfig().keepSilenceMs)
        return;
    if (!m_registry.connectCalls || !m_registry.connectCalls->isLogin())
        return;
    // At most once per silence span.
    m_lastReceiveMs = steadyMs();
    log(__LINE__, "zorvi::SignalManager::startKeepTimer", "signal keep timeout startKeepTimer");
    m_diagnostics.logError(1018, "");
    if (m_registry.userEvents)
        m_registry.userEvents->onSecretSelfDisconnect();
    m_registry.connectCalls->reconnectSignalTcp();
}

void SignalManager::restartKeepTimer()
{
    m_keepTimer->expire();
    startKeepTimer();
}

void SignalManager::checkSignalKeep()
{
    const char *const function = "zorvi::SignalManager::startSignalKeepTimer";
    const int64_t quietMs = msSinceLastReceive();
    if (m_registry.connectCalls && !m_registry.connectCalls->isNetworkConnect()) {
        restartKeepTimer();
        log(__LINE__, function, "signal keep timeout but network is disconnect ");
        return;
    }
    if (quietMs < sdkConfig().keepQuietMs) {
        restartKeepTimer();
        log(__LINE__, function, "signal keep timeout not to time:" + std::to_string(quietMs / 1000));
        return;
    }
    log(__LINE__, function,
        "signal keep timeout:" + std::to_string(quietMs / 1000) + " or:" + std::to_string(m_lastReceiveMs / 1000));
    if (m_registry.connectCalls)
        m_registry.connectCalls->reconnectSignalTcp();
    int waiting = 0;
    {
        std::lock_guard<std::mutex> guard(m_udpLock);
        if (m_udp)
            waiting = m_udp->waitingCount();
    }
    {
        std::lock_guard<std::mutex> guard(m_tcpLock);
        if (m_tcp)
            m_tcp->getSendState(&waiting, nullptr, nullptr);
    }
    Json::Value report(Json::objectValue);
    report["isUdp"] = bool(m_isUdp);
    report["waitSize"] = waiting;
    m_diagnostics.logError(1018, jsonToText(report));
    log(__LINE__, function, "signal keep onSecretSelfDisconnect");
    if (m_registry.userEvents)
        m_registry.userEvents->onSecretSelfDisconnect();
}

} // namespace zorvi
