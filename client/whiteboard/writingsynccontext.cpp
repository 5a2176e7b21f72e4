/*
 * Gathers the process's shared objects into one context, so that boards built from it work on the
 * same session, documents, counters and change queues. The store and the peer permission stay
 * null, which selects their defaults.
 */
#include "writingsynccontext.h"

#include "boardchangequeues.h"
#include "boardcounters.h"
#include "commandsubject.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"

BoardCounters *BoardCounters::processWide()
{
    // Created on the first call and shared by later ones.
    static BoardCounters counters;
    return &counters;
}

WritingSyncContext WritingSyncContext::processWide()
{
    WritingSyncContext context;
    context.session = SessionInfo::instance();
    context.subject = CommandSubject::instance();
    context.documents = TavroDocManager::instance();
    context.counters = BoardCounters::processWide();
    context.changeQueues = BoardChangeQueues::processWide();
    return context;
}
