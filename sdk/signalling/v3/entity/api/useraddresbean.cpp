#include "v3/entity/api/useraddresbean.h"

#include "sdkruntime.h"
#include "util/sdkjson.h"

namespace zorvi {

UserAddResBean::UserAddResBean(const std::string &reply)
{
    Json::Value root;
    if (!parseJson(reply, root))
        return;

    const Json::Value &users = member(root, "user_list");
    if (users.isArray()) {
        for (const Json::Value &user : users)
            m_users.push_back(userRecordFrom(user));
    }

    const Json::Value &statusMap = member(root, "status_map");
    const Json::Value &streams = member(statusMap, "stream");
    if (streams.isArray()) {
        for (const Json::Value &entry : streams) {
            std::string tag;
            readText(entry, "tag", tag);
            if (tag != "stream")
                continue;
            logLine("useraddresbean", __LINE__, "zorvi::UserAddResBean::UserAddResBean", "stream");
            std::string statusId;
            std::string statusExtend;
            std::string sessionId;
            readText(entry, "status_id", statusId);
            readText(entry, "status_extend", statusExtend);
            if (statusExtend.empty())
                continue;
            readText(entry, "session_id", sessionId);
            m_streams.emplace_back(statusExtend, sessionId, statusId);
        }
        // Stable: within a role group the reply's order stays.
        m_streams.sort(StreamBean::rolesBefore);
    }
    if (statusMap.isObject()) {
        for (const Json::Value &entries : statusMap) {
            if (!entries.isArray())
                continue;
            for (const Json::Value &entry : entries)
                m_statuses.push_back(StatusAddBean::from(entry));
        }
    }

    const Json::Value &snapshots = member(root, "snapshot_map");
    if (snapshots.isObject()) {
        for (auto it = snapshots.begin(); it != snapshots.end(); ++it)
            m_snapshots[it.name()] = rpcFromPrivate(rpcRecordFrom(*it));
    }
}

} // namespace zorvi
