// Feeds datagrams to a KCP session as its client's would arrive. The input is
// a run of length-framed datagrams; the first datagram's conv is taken as the
// session's, so mutations reach past that check. Every frame handed on must
// fit the SDK's limits, and the session must stop reading once it refused
// the stream. What the session sends goes to a socket of this process.
#include "datagramloss.h"
#include "datagramoutbox.h"
#include "framedinput.h"
#include "kcpframesession.h"
#include "loopwaker.h"
#include "signal/signalframe.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using sdkserver::KcpFrameSession;

namespace {

int boundSocket()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        std::abort();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sdkserver::LoopWaker waker;
    static sdkserver::DatagramLoss loss;
    static const int serverFd = boundSocket();
    static sdkserver::DatagramOutbox outbox(serverFd, loss);
    static const int clientFd = boundSocket();
    static const sdkserver::UdpAddress client = [] {
        sdkserver::UdpAddress address;
        getsockname(clientFd, reinterpret_cast<sockaddr *>(&address.storage), &address.length);
        return address;
    }();

    uint32_t conv = 0;
    if (size >= 6)
        conv = uint32_t(data[2]) | uint32_t(data[3]) << 8 | uint32_t(data[4]) << 16 | uint32_t(data[5]) << 24;
    const auto session = KcpFrameSession::create(conv, client, outbox, waker);
    if (!session)
        std::abort();
    bool open = true;
    uint32_t nowMs = 0;
    const auto onFrame = [&](uint8_t, std::string_view body) {
        if (!open || body.size() > size_t(zorvi::SignalFrame::maxBodySize))
            std::abort();
    };
    session->send('R', "{}");
    forEachFramedDatagram<char>(data, size, [&](const std::vector<char> &datagram) {
        if (!open)
            return;
        session->input(datagram.data(), datagram.size(), KcpFrameSession::Clock::now());
        open = session->readFrames(onFrame);
        nowMs += 10;
        session->pump(nowMs);
        outbox.flush();
    });
    char drained[2048];
    while (recv(clientFd, drained, sizeof drained, 0) >= 0) { }
    return 0;
}
