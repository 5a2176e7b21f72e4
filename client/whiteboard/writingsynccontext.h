#pragma once

#include "boardsavenote.h"

struct BoardCounters;
class BoardChangeQueues;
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
    // Where the board fetches its stored shapes from. Null: the board service
    // named by the settings, through a client of the synchroniser's own.
    WritingStore *store = nullptr;
    // Where the board's changes to its stored copy wait until taken. Null:
    // queues of the synchroniser's own, sending to store, that go with it.
    BoardChangeQueues *changeQueues = nullptr;
    // Judges the peer's changes to shapes already on the board; null lets all through.
    PeerPermission *peerPermission = nullptr;
    BoardCounters *counters = nullptr;
    // A quiet period after the last local erase before the batch is reported.
    int eraseBatchMs = 100;
    // How long a fetch asked for while another runs waits before it tries again.
    int fetchRetryMs = 1000;
    // The least time between two fetches of the board that the peer asked for.
    int fetchAgainPaceMs = 3000;
    // How the person who drew them is told that they wait.
    BoardSaveNote::Timing saveNote;

    // The process's session, command subject, document model, counters and
    // board change queues.
    static WritingSyncContext processWide();
};
