// Feeds a byte stream to a TCP session as a client would send it: the first
// byte sets the size of the pieces the rest arrives in (0: all at once). Every
// frame handed on must fit the SDK's limits, and the session must stop
// reading at the first length it refuses.
#include "loopwaker.h"
#include "signal/signalframe.h"
#include "tcpframesession.h"

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

using sdkserver::TcpFrameSession;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sdkserver::LoopWaker waker;
    if (size == 0)
        return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    const auto session = std::make_shared<TcpFrameSession>(fds[0], "fuzz", waker);
    const size_t piece = data[0] == 0 ? size : data[0];
    bool open = true;
    const auto onFrame = [&](uint8_t, std::string_view body) {
        if (!open || body.size() > size_t(zorvi::SignalFrame::maxBodySize))
            std::abort();
    };
    for (size_t at = 1; at < size && open;) {
        const ssize_t written = ::write(fds[1], data + at, std::min(piece, size - at));
        if (written > 0)
            at += size_t(written);
        open = session->readAvailable(onFrame);
    }
    // What the client sends back goes through the same path.
    session->send('R', std::string(data, data + std::min<size_t>(size, 64)));
    if (!session->flush() && open)
        std::abort();
    ::close(fds[1]);
    return 0;
}
