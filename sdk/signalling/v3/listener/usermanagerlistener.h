#pragma once

#include "vqmediasdk/user.h"

#include <list>
#include <string>

namespace zorvi {

class GetUserListener;
class ReceiptListener;
class UserListener;

// The user manager's calls (the facade and the other managers use them).
class UserManagerListener
{
public:
    virtual ~UserManagerListener() = default;
    virtual std::list<User> getUserList() = 0;
    virtual User getSelfUser() = 0;
    // An empty record when no member has that session id.
    virtual User getUser(const std::string &sessionId) = 0;
    virtual void setSelfUser(const User &) { }
    virtual bool hasUser(const std::string &sessionId) = 0;
    // Fetches the member from the server for the GetUserListeners.
    virtual void getNetUser(const std::string &sessionId) = 0;
    virtual void getUsers(ReceiptListener *listener) = 0;
    virtual bool isJoined() = 0;
    virtual bool isRejoinWanted() = 0;
    virtual bool isTimerRunning() = 0;
    virtual void rejoin() = 0;
    virtual void login(const std::string &roomId, const std::string &userExtend, ReceiptListener *listener) = 0;
    virtual void login(const std::string &roomId, const std::string &userExtend) = 0;
    virtual void logout(ReceiptListener *listener) = 0;
    virtual void logout() = 0;
    virtual void update(const std::string &userExtend, const std::string &sessionId, ReceiptListener *listener) = 0;
    virtual void update(const std::string &userExtend, ReceiptListener *listener) = 0;
    virtual void addListener(UserListener *) { }
    virtual void addGetUserListener(GetUserListener *) { }
    virtual void removeListener(UserListener *) { }
    virtual void clearListeners() { }
    virtual void notifyLoginConnect() { }
    virtual void resetRoom() { }
};

} // namespace zorvi
