// The local engine's network thread: it reads what the media servers send,
// keeps the links alive and raises the figures.
#include "linuxaveengine.h"

#include "playstream.h"
#include "publishstream.h"
#include "udplink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

// Runs the engine's one background thread, which waits on the sockets of the publications and
// plays, hands arriving packets to their streams and keeps the periodic work going. Each pass
// copies the streams out of the maps under m_mutex, polls with no lock held, then reads and beats
// under m_networkPass. Calls that add or move a stream use wakeNetwork to end the poll early, and
// waitNetworkPass lets a closing call sit out a pass in progress. The timers are set before the
// thread starts because it reads them at once.
void LinuxAveEngine::startNetwork()
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stopping = false;
    const int64_t now = steadyMs();
    m_nextKeepAliveMs = now;
    m_nextStatusMs = now + m_timings.statusMs;
    m_lastStatusMs = now;
    m_network = std::thread([this] { networkLoop(); });
    m_networkThread = m_network.get_id();
}

void LinuxAveEngine::stopNetwork()
{
    // Joining a thread that never started or is already joined would throw.
    if (!m_network.joinable())
        return;
    m_stopping = true;
    wakeNetwork();
    m_network.join();
    // The loop polls and reads this descriptor until it ends, so it closes only after the join.
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    m_wakeFd = -1;
}

void LinuxAveEngine::wakeNetwork()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    // A full counter already wakes the thread; nothing to do on failure.
    [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

void LinuxAveEngine::waitNetworkPass()
{
    // From inside an event the pass is this thread's own and ends after the
    // event; the closed flag keeps the rest of it quiet.
    if (std::this_thread::get_id() == m_networkThread)
        return;
    // Taking and dropping the mutex waits out the current pass. A later pass may still hold the
    // stream in its copy, so callers close the stream first.
    std::lock_guard<std::mutex> pass(m_networkPass);
}

void LinuxAveEngine::networkLoop()
{
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<ServerStream>> streams;
    std::vector<std::shared_ptr<UdpLink>> links;
    while (!m_stopping) {
        streams.clear();
        links.clear();
        {
            // The shared pointers keep streams alive through the pass even when a stop call erases
            // them from the maps meanwhile.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto &entry : m_publish)
                streams.push_back(entry.second);
            for (const auto &entry : m_play)
                streams.push_back(entry.second);
        }
        // Slot 0 is the wake descriptor, so stream i polls at slot i + 1. A stream without a link
        // gets -1, which poll skips, and the numbering holds.
        fds.assign(1, pollfd {m_wakeFd, POLLIN, 0});
        for (const auto &stream : streams) {
            links.push_back(stream->link());
            fds.push_back(pollfd {links.back() ? links.back()->fd() : -1, POLLIN, 0});
        }
        const int64_t now = steadyMs();
        const int64_t due = std::min(m_nextKeepAliveMs, m_nextStatusMs);
        // A beat 300 ms away waits 300, one 20 ms overdue waits 0, one 5000 ms away waits 1000. A
        // negative timeout would wait without end.
        poll(fds.data(), fds.size(), int(std::clamp<int64_t>(due - now, 0, 1000)));
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the counter; left set, it would make every later poll return at once.
            [[maybe_unused]] const ssize_t got = read(m_wakeFd, &count, sizeof count);
        }
        std::lock_guard<std::mutex> pass(m_networkPass);
        const int64_t passMs = steadyMs();
        for (size_t i = 0; i < streams.size(); ++i)
            if (links[i] && (fds[i + 1].revents & (POLLIN | POLLERR)))
                readLink(*streams[i], *links[i], passMs);
        beat(passMs);
    }
}

void LinuxAveEngine::readLink(ServerStream &stream, UdpLink &link, int64_t nowMs)
{
    // One byte more than any packet tells an oversized one from a full one.
    uint8_t buffer[kMaxMediaPacketBytes + 1];
    // A bounded batch per pass keeps one busy stream from starving the others.
    for (int batch = 0; batch < 256 && !stream.isClosed(); ++batch) {
        size_t size = 0;
        // Datagrams beyond the batch stay queued in the socket, so the next poll returns at once
        // for them.
        const UdpLink::Receive got = link.receive(buffer, sizeof buffer, size);
        if (got == UdpLink::Receive::Refused) {
            stream.onRefused();
            continue;
        }
        if (got != UdpLink::Receive::Datagram)
            return;
        MediaPacket packet;
        const MediaPacketError error = readMediaPacket(buffer, size, packet);
        if (error != MediaPacketError::None) {
            m_dropped.count(error, link.peer());
            continue;
        }
        stream.onPacket(packet, size, nowMs, link);
    }
}

void LinuxAveEngine::beat(int64_t nowMs)
{
    std::vector<std::shared_ptr<PublishStream>> publish;
    std::vector<std::shared_ptr<PlayStream>> play;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &entry : m_publish)
            publish.push_back(entry.second);
        for (const auto &entry : m_play)
            play.push_back(entry.second);
    }
    AveObserver *observer = m_observer;
    if (nowMs >= m_nextKeepAliveMs) {
        // Counted from now rather than from the missed time, so a late pass does not cause a burst
        // of catch-up beats.
        m_nextKeepAliveMs = nowMs + m_timings.keepAliveMs;
        for (const auto &stream : publish)
            if (!stream->isClosed())
                stream->keepAlive(nowMs, m_timings.silenceMs);
        for (const auto &stream : play)
            if (!stream->isClosed())
                stream->keepAlive(nowMs, m_timings.silenceMs);
    }
    if (nowMs >= m_nextStatusMs) {
        // The real time since the last report, which exceeds statusMs when the pass came late.
        const int64_t elapsedMs = nowMs - m_lastStatusMs;
        m_lastStatusMs = nowMs;
        m_nextStatusMs = nowMs + m_timings.statusMs;
        int upload = 0;
        int download = 0;
        for (const auto &stream : publish)
            if (!stream->isClosed())
                upload += stream->reportStatus(elapsedMs, nowMs, m_timings.silenceMs);
        for (const auto &stream : play)
            if (!stream->isClosed())
                download += stream->reportStatus(elapsedMs, nowMs, m_timings.silenceMs);
        if (observer && (!publish.empty() || !play.empty()))
            observer->OnAveBandwidth(upload, download);
    }
}
