/*
 * Joins a stream to its server over UDP, where either the hello or its answer may get lost. One
 * loop sends the hello when it is due, sleeps in poll until the next send or the deadline, then
 * reads all that has arrived. With a timeoutMs of 0 it fails without sending.
 */
#include "serverjoin.h"

#include "aveerror.h"

#include <algorithm>
#include <chrono>
#include <poll.h>

int joinMediaServer(UdpLink &link, const MediaPacket &hello, int timeoutMs, int resendMs)
{
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> bytes;
    writeMediaPacket(hello, bytes);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto nextSend = Clock::now();
    uint8_t buffer[kMaxMediaPacketBytes + 1];
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        if (now >= nextSend) {
            link.send(bytes.data(), bytes.size());
            nextSend = now + std::chrono::milliseconds(resendMs);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(nextSend, deadline) - now);
        pollfd readable {link.fd(), POLLIN, 0};
        // The cast rounds down, so 0.4 ms left would become 0 and the loop would spin; it waits at
        // least 1 ms.
        poll(&readable, 1, int(std::max<int64_t>(1, wait.count())));
        // Datagrams that are unreadable or acknowledge other ids are passed over, and reading goes
        // on until the link has none left.
        for (;;) {
            size_t size = 0;
            const UdpLink::Receive got = link.receive(buffer, sizeof buffer, size);
            if (got == UdpLink::Receive::Refused)
                return AveErrConnectFailed;
            if (got != UdpLink::Receive::Datagram)
                break;
            MediaPacket answer;
            if (readMediaPacket(buffer, size, answer) == MediaPacketError::None && answer.kind == MediaPacketKind::Ack
                && answer.vid == hello.vid && answer.aid == hello.aid)
                return AveOk;
        }
    }
    return AveErrConnectFailed;
}
