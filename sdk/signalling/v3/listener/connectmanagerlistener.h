#pragma once

#include <list>
#include <string>

namespace zorvi {

class ConnectListener;
class ReceiptListener;

// What the managers send as their session: the own session id and token.
struct SessionView
{
    std::string session_id;
    std::string session_token;
    std::string reserved; // always empty
};

// The connection manager's calls (the facade, the signal manager and every
// manager's HTTP tasks use them).
class ConnectManagerListener
{
public:
    virtual ~ConnectManagerListener() = default;
    virtual bool isLogin() = 0;
    virtual bool isConnecting() = 0;
    virtual void connect(const std::string &userId, const std::string &sessionExtend, ReceiptListener *receipt) = 0;
    virtual void disconnect() = 0;
    virtual void reconnectTcp() = 0;
    // True when the reply tells of a session the server no longer accepts.
    virtual bool checkHttp(const std::string &replyBody, const std::string &sessionToken) = 0;
    virtual void reconnectSignalTcp() = 0;
    virtual void reGetServer() = 0;
    virtual void setNetworkIsConnect(bool connected) = 0;
    virtual bool isNetworkConnect() = 0;
    // Logs that there is none when there is none.
    virtual SessionView getSession() = 0;
    // The session, or an empty one, with no word in the log: for callers
    // that do without a session.
    virtual SessionView sessionIfAny() = 0;
    virtual void addListener(ConnectListener *) { }
    virtual void removeListener(ConnectListener *) { }
    virtual void clearListeners() { }
    virtual std::list<std::string> getServerList() = 0;
    virtual void switchServer(const std::string &address) = 0;
};

} // namespace zorvi
