#pragma once

#include "boardchangequeue.h"
#include "boardsavenote.h"

struct BoardCounters;
class WritingStore;
class CommandSubject;
class PeerPermission;
class SessionInfo;
class TavroDocManager;

// What a board's synchroniser works with, handed in so that one process can
// hold a teacher's and a student's board side by side. None is owned; each
// outlives the synchroniser.
struct WritingSyncContext
{
    SessionInfo *session = nullptr;
    // Takes the board's command handlers; its adapter carries what the board sends.
    CommandSubject *subject = nullptr;
    // Which document and page the main board shows.
    TavroDocManager *documents = nullptr;
    // Null: the board service named by the settings, through a client of the synchroniser's own.
    WritingStore *store = nullptr;
    // Judges the peer's changes to shapes already on the board; null lets all through.
    PeerPermission *peerPermission = nullptr;
    BoardCounters *counters = nullptr;
    // A quiet period after the last local erase before the batch is reported.
    int eraseBatchMs = 100;
    // How long a fetch asked for while another runs waits before it tries again.
    int fetchRetryMs = 1000;
    // The pace and the bounds of the changes the store has not taken yet.
    BoardChangeQueue::Limits changeLimits;
    // How the person who drew them is told that they wait.
    BoardSaveNote::Timing saveNote;

    // The process's session, command subject, document model and counters.
    static WritingSyncContext processWide();
};
