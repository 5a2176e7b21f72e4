#pragma once

#include "cfullspeed.h"
#include "mediaserver.h"
#include "util/backgroundwork.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <utility>

namespace zorvi {

class DiagnosticsLog;

// What the media facade hears of the media servers.
class MediaServersEvents
{
public:
    // A speed test has ended: the best server's loss and round trip when the
    // host asked for the test, else zeros.
    virtual void mediaSpeedFinished(int loss, int rtt) = 0;
    // The lists a failed stream asked to fetch again are in place.
    virtual void serversRefreshed() = 0;

protected:
    ~MediaServersEvents() = default;
};

// One tested server, as the end of a test orders and reports them.
struct ServerSpeedRecord
{
    std::string ip;
    int port = 0;
    int loss = 0;
    int jitter = 0;
    int rtt = 0;
};

class VqMediaServers;

// Hands the speed test's results to the media servers.
class CFullSpeedCallBackEx : public CFullSpeedCallBack
{
public:
    explicit CFullSpeedCallBackEx(VqMediaServers &servers)
        : m_servers(servers)
    { }
    void OnOneServerFinished(SpeedTestServerResult result) override;
    void OnAllServerFinished() override;
    void OnFirstTest(std::list<MediaServer> servers) override;

private:
    VqMediaServers &m_servers;
};

// The media servers the publish and play threads try in turn: fetched from
// the API server (and again after a stream could not reconnect), reordered
// by the UDP speed test, with the pool of media ids for new local streams.
//
// One lock guards the server lists, the address lists, the speed flags and
// the test's records; it is never held while HTTP, the speed test's threads
// or a listener is waited for or called. The id pool has its own.
class VqMediaServers
{
public:
    // requestIds asks the signalling SDK for more media ids (they come back
    // through onMediaIds).
    VqMediaServers(DiagnosticsLog &diagnostics, std::function<void()> requestIds);
    // Ends the fetches, retries and the test under way.
    ~VqMediaServers();
    VqMediaServers(const VqMediaServers &) = delete;
    VqMediaServers &operator=(const VqMediaServers &) = delete;

    void setEvents(MediaServersEvents *events) { m_events = events; }
    // What the server request names (the helper's namespace).
    void setNamespace(const std::string &name);

    // Fetches the lists, once a second until a reply holds both groups; a
    // fetch that gives both starts a speed test.
    void getServers();
    // A stream could not reconnect: fetch and test again (ignored while an
    // earlier one is under way).
    void reGetServers(int type, int lost);
    bool isReGetting() const { return m_reGetting; }
    void setServerAddr(const std::string &address);
    void setFullServerAddr(const std::string &url);
    void setMediaAddrList(const std::list<std::string> &publish, const std::list<std::string> &play);

    // The current order, or the fetched one while there is none.
    std::list<MediaServer> playServers() const;
    std::list<MediaServer> publishServers() const;
    std::list<std::string> liveServers() const;
    // Preferred hosts go first, with the list's first port. An empty play
    // list puts the publish hosts in front of the current play order.
    void setPlayServers(const std::list<MediaServer> &servers);
    void setPublishServers(const std::list<MediaServer> &servers);

    // The host's test: its end reports the best server's values.
    void startSpead();
    // Ignored while a test runs. serverLimit is the seconds of each burst;
    // above 2 it also allows five candidates at most.
    void startSpeedTest(int serverLimit, int rate);
    // Stops a test under way; nothing is reported for it.
    void stopSpead();
    // No test runs.
    bool isSpeedFinished() const;

    // The oldest pair, (0, 0) when none is left; asks for more when six or
    // fewer remain.
    std::pair<uint32_t, uint32_t> getId();
    // Asks for more when fewer than five are held.
    int idSize();
    void onMediaIds(const std::list<unsigned> &ids);
    void onLogin();
    void onLogout();

    // The speed test's results (on its sender thread).
    void firstTest(const std::list<MediaServer> &ranked);
    void oneServerFinished(const SpeedTestServerResult &result);
    void allServersFinished();

    // Tests: the speed test's socket.
    void setSpeedSocketOpener(CFullSpeed::SocketOpener opener) { m_speed.setSocketOpener(std::move(opener)); }

    void stopWork();

private:
    void fetch(const std::string &body);
    void retryLater(const char *line);
    void rotateServerAddr();
    void reGetDone();
    void endOfTest();
    void setPlayLocked(const std::list<MediaServer> &servers);
    void setPublishLocked(const std::list<MediaServer> &servers);
    std::list<MediaServer> playLocked() const;
    std::list<MediaServer> publishLocked() const;
    std::list<std::string> liveLocked() const;

    DiagnosticsLog &m_diagnostics;
    std::function<void()> m_requestIds;
    std::atomic<MediaServersEvents *> m_events {nullptr};

    mutable std::mutex m_lock;
    bool m_speedStopped = false;
    bool m_speedRunning = false;
    bool m_speedRequested = false;
    std::list<MediaServer> m_play;
    std::list<MediaServer> m_publish;
    std::list<std::string> m_live;
    std::list<MediaServer> m_playReceived;
    std::list<MediaServer> m_publishReceived;
    std::list<std::string> m_liveReceived;
    std::string m_namespace;
    std::list<std::string> m_apiAddresses;
    std::list<std::string> m_fullAddresses;
    std::list<std::string> m_preferredPublish;
    std::list<std::string> m_preferredPlay;
    std::list<ServerSpeedRecord> m_records;
    bool m_reGetActive = false;
    std::atomic<bool> m_reGetting {false};
    bool m_reGetType = false;
    int m_reGetLost = 0;

    std::mutex m_idLock;
    std::list<std::pair<uint32_t, uint32_t>> m_ids;

    std::mutex m_speedLock; // set-up, start and stop of the test
    CFullSpeedCallBackEx m_callback {*this};
    CFullSpeed m_speed;
    BackgroundWork m_work;
};

} // namespace zorvi
