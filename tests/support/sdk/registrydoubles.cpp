#include "registrydoubles.h"

#include <algorithm>

namespace sdktest {

void RegistryDoubles::fill(zorvi::ManagerRegistry &registry)
{
    registry.connectCalls = this;
    registry.userCalls = this;
    registry.streamCalls = this;
    registry.statusCalls = this;
    registry.connectEvents = this;
    registry.userEvents = this;
    registry.chatEvents = this;
    registry.rpcEvents = this;
    registry.pkgEvents = this;
    registry.streamEvents = this;
    registry.statusEvents = this;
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
void RegistryDoubles::onServerListChanged()
{
    record("servers changed");
}
void RegistryDoubles::onLoadServerFailed()
{
    record("servers fetch failed");
}
void RegistryDoubles::onServerListFinished(int count)
{
    record("servers finished " + std::to_string(count));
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

void RegistryDoubles::addMember(const zorvi::User &user)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_members[user.getSession_id()] = user;
}

std::vector<zorvi::GetUserListener *> RegistryDoubles::getUserListeners() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_getUserListeners;
}

zorvi::User RegistryDoubles::getUser(const std::string &sessionId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_members.find(sessionId);
    return found == m_members.end() ? zorvi::User() : found->second;
}

void RegistryDoubles::arriveDuringNextCheck(const zorvi::User &user)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_arriving = user;
}

void RegistryDoubles::finishArrivals()
{
    std::vector<std::future<void>> arrivals;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        arrivals.swap(m_arrivals);
    }
    for (std::future<void> &arrival : arrivals)
        arrival.wait();
}

bool RegistryDoubles::hasUser(const std::string &sessionId)
{
    bool known = false;
    std::optional<zorvi::User> arriving;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        known = m_members.count(sessionId) > 0;
        arriving.swap(m_arriving);
    }
    if (arriving) {
        std::future<void> arrival = std::async(std::launch::async, [this, user = *arriving] {
            addMember(user);
            for (zorvi::GetUserListener *listener : getUserListeners())
                listener->onGetUser(user);
        });
        arrival.wait_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> guard(m_lock);
        m_arrivals.push_back(std::move(arrival));
    }
    return known;
}

void RegistryDoubles::getNetUser(const std::string &sessionId)
{
    record("get user " + sessionId);
}

void RegistryDoubles::rejoin()
{
    record("rejoin");
}

void RegistryDoubles::addGetUserListener(zorvi::GetUserListener *listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (std::find(m_getUserListeners.begin(), m_getUserListeners.end(), listener) == m_getUserListeners.end())
        m_getUserListeners.push_back(listener);
}

void RegistryDoubles::setSelfUser(const zorvi::User &user)
{
    zorvi::User self = user;
    self.setSession_id(getSession().session_id);
    std::lock_guard<std::mutex> guard(m_lock);
    m_self = self;
}

zorvi::User RegistryDoubles::selfUser() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_self;
}

void RegistryDoubles::login(const std::string &roomId, const std::string &userExtend, zorvi::ReceiptListener *)
{
    record("join " + roomId + " " + userExtend);
}

void RegistryDoubles::login(const std::string &roomId, const std::string &userExtend)
{
    login(roomId, userExtend, nullptr);
}

void RegistryDoubles::addListener(zorvi::UserListener *listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (std::find(m_userListeners.begin(), m_userListeners.end(), listener) == m_userListeners.end())
        m_userListeners.push_back(listener);
}

void RegistryDoubles::removeListener(zorvi::UserListener *listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_userListeners.erase(std::remove(m_userListeners.begin(), m_userListeners.end(), listener), m_userListeners.end());
}

std::vector<zorvi::UserListener *> RegistryDoubles::userListeners() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_userListeners;
}

void RegistryDoubles::connect(const std::string &userId, const std::string &, zorvi::ReceiptListener *receipt)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_connectReceipt = receipt;
    }
    record("connect " + userId);
}

zorvi::ReceiptListener *RegistryDoubles::connectReceipt() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connectReceipt;
}

void RegistryDoubles::notifyLoginConnect()
{
    record("login connect");
}

void RegistryDoubles::resetRoom()
{
    record("reset room");
}

bool RegistryDoubles::checkHttp(const std::string &reply, const std::string &sessionToken)
{
    record("check http " + reply + " " + sessionToken);
    return false;
}

zorvi::SessionView RegistryDoubles::getSession()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_session;
}

void RegistryDoubles::setSession(const std::string &sessionId, const std::string &sessionToken)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_session = {sessionId, sessionToken, std::string()};
}

void RegistryDoubles::reconnectSignalTcp()
{
    ++reconnects;
    record("reconnect");
}

} // namespace sdktest
