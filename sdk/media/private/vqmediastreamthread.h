#pragma once

#include "mediaserver.h"
#include "vqavelistener.h"
#include "vqstreamlink.h"
#include "vqstreamtimings.h"
#include "vqstreamuser.h"

#include "vqmediasdk/vqmediaprofile.h"

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>

class AveEngine;

namespace zorvi {

class VqMediaBridge;
class VqMediaCallback;
class VqMediaHelper;

// What the publish and play threads share beyond their thread: the engine's
// owner, the event bridge, the pauses, who the stream belongs to, its
// profile and server, the log, and the waits and reconnection passes, which
// all end as soon as a stop is asked for.
class VqStreamParts
{
public:
    // A first attempt and a reconnection try this many servers of a list.
    static constexpr int kServersTried = 3;

    VqStreamParts(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user, const char *logFile,
                  std::function<bool()> stopRequested);

    AveEngine &engine();
    void log(int line, const char *function, const std::string &text) const;
    std::string userData(bool memberId, bool live) const;
    // Whether an engine disconnect event names this stream.
    static bool namesStream(unsigned vid, unsigned aid, unsigned ownVid, unsigned ownAid, int mediaType);

    VqMediaProfile profile() const;
    void setProfile(const VqMediaProfile &profile);
    // Changes the profile under its lock.
    void changeProfile(const std::function<void(VqMediaProfile &)> &change);
    std::string serverAddress() const;
    void setServerAddress(const std::string &address);

    // Sleeps ms; false (at once) when a stop is or gets asked for.
    bool pause(int ms);
    // Polls every pollMs until ready; false when a stop came first.
    bool waitUntil(const std::function<bool()> &ready, int pollMs);
    bool waitForUserId();
    // The list the first attempt tries: asked for until it is not empty, a
    // limited number of times; empty after a stop.
    std::list<MediaServer> waitForServers(const std::function<std::list<MediaServer>()> &servers);
    // One reconnection pass: once no new list is being fetched, up to three
    // servers of the list in turn until moveTo answers 0 for one; refused
    // hears of each other one, which is followed by a pause. When none took
    // the stream (an empty list included) new lists are fetched and the link
    // is lost. The server that took it; none also after a stop.
    std::optional<MediaServer> reconnectPass(const std::function<std::list<MediaServer>()> &servers,
                                             const std::function<int(const MediaServer &)> &moveTo,
                                             const std::function<void(const MediaServer &)> &refused,
                                             VqMediaCallback *callback, const std::string &id);

    VqMediaHelper &helper;
    VqMediaBridge &bridge;
    VqStreamTimings timings;
    VqStreamLink link;

private:
    VqStreamUserSource m_user;
    const char *m_logFile;
    std::function<bool()> m_stopRequested;
    mutable std::mutex m_profileLock; // guards m_profile and m_serverAddress
    VqMediaProfile m_profile;
    std::string m_serverAddress;
};

// A stream thread on top of Thread (a VqThread): its callback and its parts.
template<class Thread> class VqMediaStreamThread : public Thread, public VqAveListener
{
public:
    // Before the thread starts.
    void setCallback(VqMediaCallback *callback) { m_callback = callback; }
    void setTimings(const VqStreamTimings &timings) { m_parts.timings = timings; }
    VqMediaProfile profile() const { return m_parts.profile(); }
    std::string serverAddress() const { return m_parts.serverAddress(); }

protected:
    VqMediaStreamThread(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user, const char *logFile)
        : m_parts(helper, bridge, std::move(user), logFile, [this] { return this->stopRequested(); })
    { }

    AveEngine &engine() { return m_parts.engine(); }
    VqMediaCallback *callback() const { return m_callback; }
    void log(int line, const char *function, const std::string &text) const { m_parts.log(line, function, text); }
    std::string userData(bool memberId, bool live) const { return m_parts.userData(memberId, live); }
    bool pause(int ms) { return m_parts.pause(ms); }
    bool waitForUserId() { return m_parts.waitForUserId(); }

    VqStreamParts m_parts;

private:
    std::atomic<VqMediaCallback *> m_callback {nullptr};
};

} // namespace zorvi
