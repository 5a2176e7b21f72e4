#include "registrydoubles.h"

#include <algorithm>
#include <chrono>

namespace sdktest {

void RegistryDoubles::fill(zorvi::ManagerRegistry &registry)
{
    registry.connectCalls = this;
    registry.connectEvents = this;
    registry.userEvents = this;
    registry.chatEvents = this;
    registry.rpcEvents = this;
    registry.pkgEvents = this;
    registry.streamEvents = this;
    registry.statusEvents = this;
}

void RegistryDoubles::record(const std::string &event)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
    }
    m_changed.notify_all();
}

std::vector<std::string> RegistryDoubles::events() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

bool RegistryDoubles::waitForEvents(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_events.size() >= count; });
}

bool RegistryDoubles::waitForEvent(const std::string &event, int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return std::count(m_events.begin(), m_events.end(), event) >= count; });
}

int RegistryDoubles::count(const std::string &event) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(std::count(m_events.begin(), m_events.end(), event));
}

void RegistryDoubles::onConnectStatusChanged(int, int status, const std::string &, int)
{
    record("status " + std::to_string(status));
}

void RegistryDoubles::onConnectSuccess(int, const zorvi::SignalSession &session)
{
    record("session " + session.session_id);
}

void RegistryDoubles::onPackageLost()
{
    record("package lost");
}
void RegistryDoubles::onSessionOff()
{
    record("session off");
}
void RegistryDoubles::onSecretUserIn(const zorvi::UserRecord &user)
{
    record("user in " + user.session_id);
}
void RegistryDoubles::onSecretUserOut(const std::string &sessionId)
{
    record("user out " + sessionId);
}
void RegistryDoubles::onSecretUserChanged(const zorvi::UserOutRecord &user)
{
    record("user left " + user.session_id);
}
void RegistryDoubles::onSecretUserNum(int count)
{
    record("user num " + std::to_string(count));
}
void RegistryDoubles::onSecretUserDisconnect(const std::string &sessionId)
{
    record("user gone " + sessionId);
}
void RegistryDoubles::onSecretSelfDisconnect()
{
    record("self disconnect");
}
void RegistryDoubles::onSecretSelfConnect()
{
    record("self connect");
}
void RegistryDoubles::onSecretClearUsers()
{
    record("clear users");
}
void RegistryDoubles::onChatMessage(const zorvi::ChatPrivate &chat)
{
    record("chat " + chat.message);
}
void RegistryDoubles::onRpcMessage(const zorvi::RpcPrivate &rpc)
{
    record("rpc " + rpc.message);
}
void RegistryDoubles::clearHeldRpcs()
{
    record("clear rpcs");
}
void RegistryDoubles::onPkgMessage(const std::string &body)
{
    record("pkg " + body);
}
void RegistryDoubles::onSecretStreamCreate(const zorvi::StreamBean &stream)
{
    record("stream add " + stream.status_id);
}
void RegistryDoubles::onSecretStreamDestory(const zorvi::StreamBean &stream)
{
    record("stream delete " + stream.status_id);
}
void RegistryDoubles::onSecretStreamChanged(const zorvi::Stream &)
{
    record("stream changed");
}
void RegistryDoubles::onSecretStreamList(const std::list<zorvi::StreamBean> &)
{
    record("stream list");
}
void RegistryDoubles::onSecretStreamClear()
{
    record("stream clear");
}
void RegistryDoubles::onSecretReconnect()
{
    record("stream reconnect");
}
void RegistryDoubles::onSecretStatusAdd(const zorvi::StatusAddBean &status)
{
    record("status add " + status.status_id);
}
void RegistryDoubles::onSecretStatusDelete(const zorvi::StatusDeleteBean &status)
{
    record("status delete " + status.status_id);
}
void RegistryDoubles::onSecretStatusChanged(const zorvi::StatusUpdateBean &status)
{
    record("status update " + status.status_id);
}

void RegistryDoubles::reconnectSignalTcp()
{
    ++reconnects;
    record("reconnect");
}

} // namespace sdktest
