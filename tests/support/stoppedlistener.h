#pragma once

#include <QtGlobal>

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
    // This process's connections in their opening to the port, as the
    // system's table of TCP sockets shows them. Other processes' are not
    // counted: on a busy machine another test may connect to a port it
    // closed that this listener has taken since.
    int openingsWaiting() const;

private:
    bool queueIsFull() const;

    int m_listener = -1;
    int m_filler = -1; // the connection that fills the queue
    quint16 m_port = 0;
};
