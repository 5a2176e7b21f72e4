#pragma once

#include "vqavelistener.h"
#include "vqstreamtimings.h"
#include "vqstreamuser.h"
#include "vqthread.h"

#include <atomic>
#include <functional>
#include <string>

class AveEngine;

namespace zorvi {

class VqMediaBridge;
class VqMediaCallback;
class VqMediaHelper;

// What the publish and play threads share: the engine's owner, the event
// bridge, the pauses, who the stream belongs to, the callback, the log, and
// waits that end as soon as a stop is asked for.
class VqMediaStreamThread : public VqThread, public VqAveListener
{
public:
    // Before the thread starts.
    void setCallback(VqMediaCallback *callback) { m_callback = callback; }
    void setTimings(const VqStreamTimings &timings) { m_timings = timings; }

protected:
    VqMediaStreamThread(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user, const char *logFile);

    AveEngine &engine();
    VqMediaCallback *callback() const { return m_callback; }
    // Sleeps ms; false (at once) when a stop is or gets asked for.
    bool pause(int ms);
    // Polls every pollMs until ready; false when a stop came first.
    bool waitUntil(const std::function<bool()> &ready, int pollMs);
    bool waitForUserId();
    void log(int line, const char *function, const std::string &text) const;
    std::string userData(bool memberId, bool live) const;
    // Whether an engine disconnect event names this stream.
    static bool namesStream(unsigned vid, unsigned aid, unsigned ownVid, unsigned ownAid, int mediaType);

    VqMediaHelper &m_helper;
    VqMediaBridge &m_bridge;
    VqStreamTimings m_timings;

private:
    VqStreamUserSource m_user;
    const char *m_logFile;
    std::atomic<VqMediaCallback *> m_callback {nullptr};
};

} // namespace zorvi
