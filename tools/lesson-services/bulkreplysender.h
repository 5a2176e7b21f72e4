#pragma once

#include "httpreply.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Writes big HTTP answers out on a thread of its own. Pushing megabytes
// through a socket costs the writing thread most of their delivery as well
// (a board of ten thousand records, 10 MB, took the relays' thread about
// 150 ms of writes); the thread that relays signalling and media hands such
// an answer over with its connection and goes on. A client that takes
// nothing for kStallMs is dropped.
class BulkReplySender
{
public:
    static constexpr int kStallMs = 60000;

    BulkReplySender();
    // Drops the answers still being written.
    ~BulkReplySender();

    // Takes the connection's descriptor over: writes the answer on it, then closes it.
    void send(int fd, const HttpReply &reply);

private:
    struct Outgoing
    {
        int fd = -1;
        HttpReply reply; // until its bytes are made, on the sender's thread
        QByteArray bytes;
        qint64 written = 0;
        qint64 lastProgressMs = 0;
    };

    void run();
    void wake();
    // Writes what the connection takes now; false once it is done with (all written, or gone).
    static bool writeSome(Outgoing *outgoing, qint64 nowMs);

    std::mutex m_mutex;
    std::vector<Outgoing> m_handedOver; // under m_mutex
    bool m_stopping = false; // under m_mutex
    int m_wakeFd = -1;
    std::thread m_thread; // last: it starts once the rest is made
};
