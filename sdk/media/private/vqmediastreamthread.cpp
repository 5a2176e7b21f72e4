#include "vqmediastreamthread.h"

#include "vqmediahelper.h"
#include "vqmedialog.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zorvi {

namespace {

// A stop ends a pause within this.
constexpr int kPauseStepMs = 10;

} // namespace

VqMediaStreamThread::VqMediaStreamThread(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user,
                                         const char *logFile)
    : m_helper(helper)
    , m_bridge(bridge)
    , m_user(user ? std::move(user) : VqStreamUserSource(currentStreamUser))
    , m_logFile(logFile)
{ }

AveEngine &VqMediaStreamThread::engine()
{
    return m_helper.engine();
}

bool VqMediaStreamThread::pause(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int>(int(left.count()), kPauseStepMs)));
    }
    return false;
}

bool VqMediaStreamThread::waitUntil(const std::function<bool()> &ready, int pollMs)
{
    while (!ready()) {
        if (!pause(pollMs))
            return false;
    }
    return !stopRequested();
}

bool VqMediaStreamThread::waitForUserId()
{
    return waitUntil([this] { return m_helper.isUserIdSet(); }, m_timings.userIdPollMs);
}

void VqMediaStreamThread::log(int line, const char *function, const std::string &text) const
{
    VqMediaLog::instance().log(m_logFile, line, function, text);
}

std::string VqMediaStreamThread::userData(bool memberId, bool live) const
{
    const VqStreamUser user = m_user();
    return streamUserData(user, memberId ? user.memberUserId : user.loginUserId, live, m_helper.nameSpace());
}

bool VqMediaStreamThread::namesStream(unsigned vid, unsigned aid, unsigned ownVid, unsigned ownAid, int mediaType)
{
    const bool hasVideo = mediaType != 1;
    const bool hasAudio = mediaType != 2;
    return (vid == ownVid || aid == ownAid) && (!hasVideo || vid == ownVid) && (!hasAudio || aid == ownAid);
}

} // namespace zorvi
