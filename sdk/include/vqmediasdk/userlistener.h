/*
 * Reports changes in the room's members and their number, and the host's own connection and login
 * events.
 */
#pragma once

#include "vqmediasdk/num.h"
#include "vqmediasdk/user.h"

#include <string>

namespace zorvi {

class ZORVI_EXPORT UserListener
{
public:
    UserListener() = default;
    UserListener(const UserListener &) = default;
    // The base holds no data to copy; a derived class's default assignment still copies its own
    // members.
    UserListener &operator=(const UserListener &) { return *this; }
    virtual ~UserListener();
    virtual void onUserOut(const User &user);
    virtual void onUserDisconnect(const User &user);
    virtual void onUserIn(const User &user);
    // Compare fields to find the change: User's == looks at session ids only.
    virtual void onUserChanged(const User &previous, const User &current);
    virtual void onUserNumChanged(const Num &count);
    virtual void onSelfDisconnect();
    virtual void onSelfConnect();
    virtual void onLoginResult(bool ok, const std::string &message);
    virtual void onLoginEnd();
    virtual void onLogin();
    virtual void onLogout();
    virtual void onLoginConnect();
};

} // namespace zorvi
