/*
 * Gives a stream thread its waits, its reconnection pass and locked copies of its profile and
 * server address. The waits rest on pause, which asks m_stopRequested at every step, so a stop
 * needs no signal to end them. A pass offers the first servers of the current list to the caller's
 * moveTo; if none accepts, it asks for new lists before it marks the link lost.
 */
#include "vqmediastreamthread.h"

#include "vqmediacallback.h"
#include "vqmediahelper.h"
#include "vqmedialog.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zorvi {

namespace {

// A stop ends a pause within this.
constexpr std::chrono::milliseconds kPauseStep {10};

} // namespace

// An empty user source falls back to currentStreamUser. logFile is kept as a pointer, so its text
// must outlive this object, as a string literal does.
VqStreamParts::VqStreamParts(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user, const char *logFile,
                             std::function<bool()> stopRequested)
    : helper(helper)
    , bridge(bridge)
    , m_user(user ? std::move(user) : VqStreamUserSource(currentStreamUser))
    , m_logFile(logFile)
    , m_stopRequested(std::move(stopRequested))
{ }

AveEngine &VqStreamParts::engine()
{
    return helper.engine();
}

void VqStreamParts::log(int line, const char *function, const std::string &text) const
{
    VqMediaLog::instance().log(m_logFile, line, function, text);
}

std::string VqStreamParts::userData(bool memberId, bool live) const
{
    const VqStreamUser user = m_user();
    return streamUserData(user, memberId ? user.memberUserId : user.loginUserId, live, helper.nameSpace());
}

// Type 1 is matched on aid alone, type 2 on vid alone, other types need both. With own vid 7 and
// aid 8, an event for vid 7, aid 0 names a stream of type 2 but not one of type 1 or 3.
bool VqStreamParts::namesStream(unsigned vid, unsigned aid, unsigned ownVid, unsigned ownAid, int mediaType)
{
    const bool hasVideo = mediaType != 1;
    const bool hasAudio = mediaType != 2;
    return (vid == ownVid || aid == ownAid) && (!hasVideo || vid == ownVid) && (!hasAudio || aid == ownAid);
}

VqMediaProfile VqStreamParts::profile() const
{
    std::lock_guard<std::mutex> guard(m_profileLock);
    return m_profile;
}

void VqStreamParts::setProfile(const VqMediaProfile &profile)
{
    std::lock_guard<std::mutex> guard(m_profileLock);
    m_profile = profile;
}

// change runs with the lock held and the mutex is not recursive, so it must not call back into the
// profile or server address methods.
void VqStreamParts::changeProfile(const std::function<void(VqMediaProfile &)> &change)
{
    std::lock_guard<std::mutex> guard(m_profileLock);
    change(m_profile);
}

std::string VqStreamParts::serverAddress() const
{
    std::lock_guard<std::mutex> guard(m_profileLock);
    return m_serverAddress;
}

void VqStreamParts::setServerAddress(const std::string &address)
{
    std::lock_guard<std::mutex> guard(m_profileLock);
    m_serverAddress = address;
}

bool VqStreamParts::pause(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        // Short steps let a stop be seen in between: a 25 ms pause sleeps about 10, 10 and 5.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kPauseStep));
    }
    return false;
}

bool VqStreamParts::waitUntil(const std::function<bool()> &ready, int pollMs)
{
    while (!ready()) {
        if (!pause(pollMs))
            return false;
    }
    return !m_stopRequested();
}

bool VqStreamParts::waitForUserId()
{
    return waitUntil([this] { return helper.isUserIdSet(); }, timings.userIdPollMs);
}

std::list<MediaServer> VqStreamParts::waitForServers(const std::function<std::list<MediaServer>()> &servers)
{
    for (int polls = 0; polls < timings.serverPolls && servers().empty(); ++polls) {
        if (!pause(timings.serverPollMs))
            return {};
    }
    return servers();
}

std::optional<MediaServer> VqStreamParts::reconnectPass(const std::function<std::list<MediaServer>()> &servers,
                                                        const std::function<int(const MediaServer &)> &moveTo,
                                                        const std::function<void(const MediaServer &)> &refused,
                                                        VqMediaCallback *callback, const std::string &id)
{
    VqMediaServers &lists = helper.servers();
    if (!waitUntil([&lists] { return !lists.isReGetting(); }, timings.waitPollMs))
        return std::nullopt;
    const std::list<MediaServer> list = servers();
    int tried = 0;
    for (auto server = list.begin(); server != list.end() && tried < kServersTried; ++server, ++tried) {
        if (!waitUntil([this] { return helper.isNetworkConnected(); }, timings.waitPollMs))
            return std::nullopt;
        const int rc = moveTo(*server);
        // Asked before rc is read, so a refusal that comes during a stop is not reported through
        // refused.
        if (m_stopRequested())
            return std::nullopt;
        if (rc == 0)
            return *server;
        refused(*server);
        // The result can be ignored: after a stop, the next network wait or the check behind the
        // loop ends the pass.
        pause(timings.reconnectPauseMs);
    }
    if (m_stopRequested())
        return std::nullopt;
    // An empty list moves nothing: a failed pass like any other.
    lists.reGetServers(2, 0);
    link.lost(callback, id);
    // Without a list no refusal paused the pass: keep to one pass per pause.
    if (list.empty())
        pause(timings.reconnectPauseMs);
    return std::nullopt;
}

} // namespace zorvi
