#include "vqmediastreamthread.h"

#include "vqmediahelper.h"
#include "vqmedialog.h"

namespace zorvi {

VqStreamParts::VqStreamParts(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user, const char *logFile)
    : helper(helper)
    , bridge(bridge)
    , m_user(user ? std::move(user) : VqStreamUserSource(currentStreamUser))
    , m_logFile(logFile)
{ }

AveEngine &VqStreamParts::engine()
{
    return helper.engine();
}

bool VqStreamParts::isUserIdSet() const
{
    return helper.isUserIdSet();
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

bool VqStreamParts::namesStream(unsigned vid, unsigned aid, unsigned ownVid, unsigned ownAid, int mediaType)
{
    const bool hasVideo = mediaType != 1;
    const bool hasAudio = mediaType != 2;
    return (vid == ownVid || aid == ownAid) && (!hasVideo || vid == ownVid) && (!hasAudio || aid == ownAid);
}

} // namespace zorvi
