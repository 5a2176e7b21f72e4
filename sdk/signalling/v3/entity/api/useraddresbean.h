#pragma once

#include "v3/entity/signalbodies.h"
#include "v3/entity/statusbeans.h"
#include "v3/entity/streambean.h"

#include "vqmediasdk/rpc.h"

#include <list>
#include <map>
#include <string>

namespace zorvi {

// The reply of the join-room request: members, the room's streams, its status
// entries and its remote-call snapshots. A reply that does not parse gives four
// empty members; parts outside the reply format are skipped: a status_map
// member that is no array, a snapshot_map that is no object.
class UserAddResBean
{
public:
    UserAddResBean() = default;
    explicit UserAddResBean(const std::string &reply);

    const std::list<UserRecord> &users() const { return m_users; }
    // The "stream" entries, owners of role 1 first, then role 3, then the rest.
    const std::list<StreamBean> &streams() const { return m_streams; }
    const std::list<StatusAddBean> &statuses() const { return m_statuses; }
    const std::map<std::string, Rpc> &snapshots() const { return m_snapshots; }

private:
    std::list<UserRecord> m_users;
    std::list<StreamBean> m_streams;
    std::list<StatusAddBean> m_statuses;
    std::map<std::string, Rpc> m_snapshots;
};

} // namespace zorvi
