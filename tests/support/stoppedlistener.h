#pragma once

#include <QtGlobal>

#include <vector>

// The listening port on 127.0.0.1 of a server stopped (SIGSTOP) long enough
// for its queue of connections not yet taken to fill up: the system answers
// no new opening, so a client's connection waits in its opening until the
// client gives up. 0 as the port when the queue could not be filled.
class StoppedListener
{
public:
    StoppedListener();
    ~StoppedListener();
    StoppedListener(const StoppedListener &) = delete;
    StoppedListener &operator=(const StoppedListener &) = delete;

    quint16 port() const { return m_port; }
    // Connections of others in their opening to the port, as the system's
    // table of TCP sockets shows them.
    int openingsWaiting() const;

private:
    int m_listener = -1;
    std::vector<int> m_queued; // the connections that fill the queue
    quint16 m_port = 0;
};
