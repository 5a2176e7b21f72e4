/*
 * Provides in-memory versions of the server state, diagnostics log and signal transport that store
 * what they are told and let a test read it back. The code under test calls in through the zorvi
 * interfaces, while the test reads copies taken under each object's mutex. The factory shares a
 * record with each transport it makes, so the counters and sent frames stay readable after the
 * transport is gone. Server loads stay pending until the test answers them, and a test can block
 * until enough log entries have arrived.
 */
#include "sdkdoubles.h"

#include <algorithm>
#include <chrono>

namespace sdktest {

std::string FakeServerState::getHttpHost()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_httpHost;
}

void FakeServerState::setHttpHost(const std::string &host)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_httpHost = host;
}

std::string FakeServerState::getServerIp()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_serverIp;
}

void FakeServerState::setServerIp(const std::string &ip)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_serverIp = ip;
}

int FakeServerState::httpPort()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_httpPort;
}

int FakeServerState::socketPort()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_socketPort;
}

int FakeServerState::udpPort()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_udpPort;
}

std::list<std::string> FakeServerState::getServerList()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_servers;
}

void FakeServerState::setServerList(const std::list<std::string> &servers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_servers = servers;
}

void FakeServerState::rotateHttpServer()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_rotations;
}

// An address that is not in m_servers changes nothing; a listed one becomes both the server
// address and the HTTP host.
void FakeServerState::selectServer(const std::string &address)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (std::find(m_servers.begin(), m_servers.end(), address) != m_servers.end()) {
        m_serverIp = address;
        m_httpHost = address;
    }
}

// The reload flag is recorded even without a listener, so loads() also shows requests nobody waits
// on. The shared pointer keeps a listener alive until answerLoads() takes it.
void FakeServerState::loadServer(const std::shared_ptr<zorvi::LoadServerListener> &listener, bool reload)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_loads.push_back(reload);
    if (listener)
        m_waiting.push_back(listener);
}

void FakeServerState::setServerGroup(const std::string &group)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_serverGroup = group;
}

std::string FakeServerState::serverGroup()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_serverGroup;
}

void FakeServerState::setPorts(int http, int socket, int udp)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_httpPort = http;
    m_socketPort = socket;
    m_udpPort = udp;
}

int FakeServerState::rotations()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rotations;
}

std::vector<bool> FakeServerState::loads()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loads;
}

void FakeServerState::answerLoads()
{
    std::vector<std::shared_ptr<zorvi::LoadServerListener>> waiting;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        waiting.swap(m_waiting);
    }
    // The lock is released before these calls: m_lock is not recursive, so a listener calling back
    // into this object would otherwise deadlock. A load asked for inside a callback lands in the
    // emptied m_waiting and is left for the next answerLoads().
    for (const auto &listener : waiting)
        listener->onLoadServerSuccess();
}

void FakeDiagnosticsLog::logError(unsigned type, const std::string &text)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back({true, type, text});
    }
    // Notifying after the inner scope has ended lets a woken waitFor() take the mutex at once for
    // its recount.
    m_changed.notify_all();
}

void FakeDiagnosticsLog::logInfo(unsigned type, const std::string &text, bool)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back({false, type, text});
    }
    m_changed.notify_all();
}

// Goes through logInfo(), so it wakes waiters and counts towards type 0 in entriesOf() and
// waitFor().
void FakeDiagnosticsLog::setUserInfo(const std::string &userId, const std::string &userName)
{
    logInfo(0, "user " + userId + " " + userName, false);
}

void FakeDiagnosticsLog::setRoomInfo(const std::string &roomId, const std::string &roomName, int role)
{
    logInfo(0, "room " + roomId + " " + roomName + " " + std::to_string(role), false);
}

void FakeDiagnosticsLog::uploadAllLog()
{
    logInfo(0, "upload all", false);
}

std::vector<FakeDiagnosticsLog::Entry> FakeDiagnosticsLog::entries()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries;
}

std::vector<FakeDiagnosticsLog::Entry> FakeDiagnosticsLog::entriesOf(unsigned type)
{
    std::vector<Entry> matching;
    // entries() takes the lock itself and returns a copy, so m_lock must not be held here.
    for (const Entry &entry : entries()) {
        if (entry.type == type)
            matching.push_back(entry);
    }
    return matching;
}

// Counts error and info entries alike, including those recorded before the call, so a count
// already reached returns true at once. False means the time ran out with too few.
bool FakeDiagnosticsLog::waitFor(unsigned type, size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return size_t(std::count_if(m_entries.begin(), m_entries.end(),
                                    [type](const Entry &entry) { return entry.type == type; }))
            >= count;
    });
}

FakeTransport::FakeTransport(std::shared_ptr<TransportRecord> record)
    : m_record(std::move(record))
{ }

FakeTransport::~FakeTransport()
{
    m_record->destroyed = true;
}

int FakeTransport::start()
{
    ++m_record->starts;
    return 0;
}

int FakeTransport::stop()
{
    ++m_record->stops;
    return 0;
}

int FakeTransport::send(const char *frame, int length, int, int)
{
    // A frame of 100000 bytes is still kept; one of 100001 returns -1 and leaves no trace in the
    // record.
    if (length > 100000)
        return -1;
    std::lock_guard<std::mutex> guard(m_record->lock);
    m_record->sent.emplace_back(frame, size_t(length));
    return 0;
}

// Each out pointer may be null. The queue length comes from the record, where a test can set it;
// the delay and the connected flag are fixed.
int FakeTransport::getSendState(int *queued, int *delaySec, bool *connected)
{
    if (queued)
        *queued = m_record->queued;
    if (delaySec)
        *delaySec = 3;
    if (connected)
        *connected = true;
    return 0;
}

int FakeTransport::waitingCount()
{
    return m_record->waiting;
}

void FakeTransport::reconnect()
{
    ++m_record->reconnects;
}

std::unique_ptr<zorvi::SignalTransport> FakeTransportFactory::createTcp(zorvi::RtcSignalObserve *observer,
                                                                        const std::list<zorvi::ServerAddress> &)
{
    return make(observer, false);
}

std::unique_ptr<zorvi::SignalTransport> FakeTransportFactory::createUdp(zorvi::RtcSignalObserve *observer,
                                                                        const std::list<zorvi::ServerAddress> &)
{
    return make(observer, true);
}

std::unique_ptr<zorvi::SignalTransport> FakeTransportFactory::make(zorvi::RtcSignalObserve *observer, bool udp)
{
    auto record = std::make_shared<TransportRecord>();
    // Set before the record enters m_made, because udp is a plain bool that other threads may read
    // from then on.
    record->udp = udp;
    std::lock_guard<std::mutex> guard(m_lock);
    // Each new transport, TCP or UDP, replaces the observer, so observer() returns the latest one.
    m_observer = observer;
    m_made.push_back(record);
    return std::make_unique<FakeTransport>(record);
}

std::vector<std::shared_ptr<TransportRecord>> FakeTransportFactory::made()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_made;
}

zorvi::RtcSignalObserve *FakeTransportFactory::observer()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_observer;
}

} // namespace sdktest
