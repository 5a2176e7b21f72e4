#pragma once

#include "http/managerhttp.h"
#include "util/backgroundwork.h"
#include "util/timer.h"
#include "v3/listener/secretmanagerlisteners.h"
#include "v3/listener/usermanagerlistener.h"
#include "v3/manager/manager.h"

#include "vqmediasdk/userlistener.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <string>

namespace zorvi {

class ConnectManagerListener;
class DiagnosticsLog;
class ServerState;
struct ManagerRegistry;

// This client's membership of one room: joins, leaves, updates of the own
// record and member queries over HTTP; the member list the join reply and the
// member frames keep current; hidden members (role 4), listed but never
// announced or counted; the join reply handed on to the status, stream and
// remote-call managers; and a re-join after a lost session.
//
// One mutex guards the members, the own record, the hidden ids, the counts and
// the flags; it is never held while a listener, another manager or the HTTP
// client is called. Member notifications run in order on one worker.
class UserManager : public Manager<UserListener *>, public UserManagerListener, public SecretUserManagerListener
{
public:
    UserManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics);
    // Waits for its requests and threads; the product never destroys it.
    ~UserManager() override;
    UserManager(const UserManager &) = delete;
    UserManager &operator=(const UserManager &) = delete;

    // Calls.
    std::list<User> getUserList() override;
    User getSelfUser() override;
    // Empty for a hidden member.
    User getUser(const std::string &sessionId) override;
    void setSelfUser(const User &user) override;
    bool hasUser(const std::string &sessionId) override;
    void getNetUser(const std::string &sessionId) override;
    // Asks the server only when it counts more members than are listed.
    void getUsers(ReceiptListener *listener) override;
    bool isJoined() override;
    bool isRejoinWanted() override;
    bool isTimerRunning() override;
    void rejoin() override;
    // Without a session the join waits for one while a connect is under way.
    // The listener hears onSuccess() once joined, onError(text) when the room
    // refuses or after the last of five failed transfers, and nothing for the
    // refusals that lead to a re-join. It is kept for re-joins until logout or
    // resetRoom.
    void login(const std::string &roomId, const std::string &userExtend, ReceiptListener *listener) override;
    void login(const std::string &roomId, const std::string &userExtend) override;
    void logout(ReceiptListener *listener) override;
    void logout() override;
    void update(const std::string &userExtend, const std::string &sessionId, ReceiptListener *listener) override;
    void update(const std::string &userExtend, ReceiptListener *listener) override;
    void addListener(UserListener *listener) override;
    void addGetUserListener(GetUserListener *listener) override;
    void removeListener(UserListener *listener) override;
    void clearListeners() override;
    void notifyLoginConnect() override;
    void resetRoom() override;

    // Events.
    void onSecretUserIn(const UserRecord &record) override;
    void onSecretUserOut(const std::string &sessionId) override;
    void onSecretUserChanged(const UserOutRecord &record) override;
    void onSecretUserNum(int count) override;
    void onSecretUserDisconnect(const std::string &sessionId) override;
    void onSecretSelfDisconnect() override;
    void onSecretSelfConnect() override;
    void onSecretClearUsers() override;

    // Ends the requests, waits and notifications it started, and starts none
    // after.
    void stopWork();

private:
    struct Join;

    void log(int line, const char *function, const std::string &msg);
    ConnectManagerListener *connection() const;
    std::string ownSessionId() const;
    void post(const std::string &body, std::function<void()> task);
    void postNotice(std::function<void(UserListener *)> notice);
    // A member just listed: its arrival is told on the notice thread, and
    // only then is it known to the managers holding its calls, chats and
    // streams, so none of its own events comes before its arrival.
    void announce(const User &user);
    // Lists a member of a frame, a query or the join's reply; one the join's
    // reply lists is left out when it left while the join was under way.
    void admit(const UserRecord &record, bool fromJoinReply);
    // Waits until the notices posted so far have gone out; false, at once,
    // when the manager stops.
    bool waitForNotices();
    void waitForSession(const Join &join);
    void joinTask(const Join &join, const std::string &body, const std::string &token);
    void joinRefused(const Join &join, const std::string &body, const std::string &token, const HttpResult &result);
    void joinAccepted(const Join &join, const std::string &body, const HttpResult &result);
    void storeRejoin(const Join &join);
    void handOver(const std::string &reply);
    void leaveTask(const std::string &body, const std::string &token, ReceiptListener *listener);
    void updateTask(const std::string &body, const std::string &token, ReceiptListener *listener);
    void queryTask(const std::string &body, const std::string &token, ReceiptListener *listener);
    void fetchTask(const std::string &body, const std::string &token);
    void memberGone(const std::string &sessionId, bool disconnected);
    void publishCount(int64_t shown);

    // Under m_lock.
    void refreshSelfLocked(const User &user, const std::string &ownSession);
    bool addMemberLocked(const User &user, const std::string &ownSession);
    User replaceMemberLocked(const User &user, const std::string &ownSession);
    User removeMemberLocked(const std::string &sessionId, const std::string &ownSession);
    int64_t shownCountLocked() const;

    ManagerRegistry &m_registry;
    ServerState &m_servers;
    DiagnosticsLog &m_diagnostics;
    ManagerHttp m_http;
    Manager<GetUserListener *> m_getUserListeners;

    mutable std::mutex m_lock;
    bool m_joined = false;
    bool m_rejoinWanted = false;
    bool m_joining = false;
    std::list<User> m_members;
    // Listed members whose arrival is not told yet (guarded by m_lock).
    std::set<std::string> m_unannounced;
    // From a join's request until its reply's members are listed: the
    // members that left meanwhile, whom the reply may still list.
    bool m_joinUnderway = false;
    std::set<std::string> m_leftDuringJoin;
    User m_self;
    std::string m_roomId;
    std::string m_userExtend;
    int64_t m_serverCount = 0;
    int m_joinFailures = 0;
    ReceiptListener *m_joinListener = nullptr;
    std::list<std::string> m_hiddenIds;

    Timer m_rejoinTimer;
    BackgroundWork m_work;
};

} // namespace zorvi
