#pragma once

#include "v3/manager/manager.h"

#include "vqmediasdk/chatlistener.h"
#include "vqmediasdk/rpclistener.h"

#include <list>

namespace zorvi {

// The chat and remote-call managers' listeners and their kept records.
template<typename Listener, typename Record> class RecordManagerBase : public Manager<Listener *>
{
protected:
    std::list<Record> m_records;
};

using ChatManagerBase = RecordManagerBase<ChatListener, Chat>;
using RpcManagerBase = RecordManagerBase<RpcListener, Rpc>;

} // namespace zorvi
