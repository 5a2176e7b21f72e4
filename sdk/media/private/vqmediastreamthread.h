#pragma once

#include "vqavelistener.h"
#include "vqstreamtimings.h"
#include "vqstreamuser.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

class AveEngine;

namespace zorvi {

class VqMediaBridge;
class VqMediaCallback;
class VqMediaHelper;

// What the publish and play threads share beyond their thread: the engine's
// owner, the event bridge, the pauses, who the stream belongs to and the log.
class VqStreamParts
{
public:
    VqStreamParts(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user, const char *logFile);

    AveEngine &engine();
    bool isUserIdSet() const;
    void log(int line, const char *function, const std::string &text) const;
    std::string userData(bool memberId, bool live) const;
    // Whether an engine disconnect event names this stream.
    static bool namesStream(unsigned vid, unsigned aid, unsigned ownVid, unsigned ownAid, int mediaType);

    VqMediaHelper &helper;
    VqMediaBridge &bridge;
    VqStreamTimings timings;

private:
    VqStreamUserSource m_user;
    const char *m_logFile;
};

// A stream thread on top of Thread (a VqThread): its callback, and waits that
// end as soon as a stop is asked for.
template<class Thread> class VqMediaStreamThread : public Thread, public VqAveListener
{
public:
    // Before the thread starts.
    void setCallback(VqMediaCallback *callback) { m_callback = callback; }
    void setTimings(const VqStreamTimings &timings) { m_parts.timings = timings; }

protected:
    VqMediaStreamThread(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user, const char *logFile)
        : m_parts(helper, bridge, std::move(user), logFile)
    { }

    AveEngine &engine() { return m_parts.engine(); }
    VqMediaCallback *callback() const { return m_callback; }
    void log(int line, const char *function, const std::string &text) const { m_parts.log(line, function, text); }
    std::string userData(bool memberId, bool live) const { return m_parts.userData(memberId, live); }

    // Sleeps ms; false (at once) when a stop is or gets asked for.
    bool pause(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!this->stopRequested()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return true;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kPauseStep));
        }
        return false;
    }
    // Polls every pollMs until ready; false when a stop came first.
    bool waitUntil(const std::function<bool()> &ready, int pollMs)
    {
        while (!ready()) {
            if (!pause(pollMs))
                return false;
        }
        return !this->stopRequested();
    }
    bool waitForUserId()
    {
        return waitUntil([this] { return m_parts.isUserIdSet(); }, m_parts.timings.userIdPollMs);
    }

    VqStreamParts m_parts;

private:
    // A stop ends a pause within this.
    static constexpr std::chrono::milliseconds kPauseStep {10};

    std::atomic<VqMediaCallback *> m_callback {nullptr};
};

} // namespace zorvi
