#pragma once

#include <list>
#include <memory>
#include <string>

namespace zorvi {

// Told once the server list is known.
class LoadServerListener
{
public:
    virtual ~LoadServerListener() = default;
    virtual void onLoadServerSuccess() = 0;
};

// The signalling server state the managers build their requests and
// connections from: the HTTP host and ports, the signalling server in use and
// the list of servers. Server discovery implements it.
class ServerState
{
public:
    virtual ~ServerState() = default;

    virtual std::string getHttpHost() = 0;
    virtual void setHttpHost(const std::string &host) = 0;
    virtual std::string getServerIp() = 0;
    virtual void setServerIp(const std::string &ip) = 0;
    virtual int httpPort() = 0;
    virtual int socketPort() = 0;
    // Not 0: the server list is a UDP list.
    virtual int udpPort() = 0;

    virtual std::list<std::string> getServerList() = 0;
    virtual void setServerList(const std::list<std::string> &servers) = 0;
    // After a failed request: the next HTTP host of the list becomes current.
    virtual void rotateHttpServer() = 0;
    // When the address is one of the list, it becomes both current servers.
    virtual void selectServer(const std::string &address) = 0;
    // Calls the listener once servers are known, at once when they already
    // are; reload forgets the current servers and fetches again.
    virtual void loadServer(const std::shared_ptr<LoadServerListener> &listener, bool reload) = 0;
    // Selections ask for servers of this group; empty: any.
    virtual void setServerGroup(const std::string &group) = 0;
};

} // namespace zorvi
