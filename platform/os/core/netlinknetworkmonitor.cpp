/*
 * Reads the route file once for a first answer, then follows the kernel's route changes. start()
 * opens the socket, asks for a listing of the present routes and gives the socket to the watch
 * thread, which calls readMessages() whenever something arrives. Each batch goes to the tracker,
 * and the callback runs when the tracker has an answer to report. m_mutex orders start() and
 * stop() only; the thread does not take it.
 */
#include "netlinknetworkmonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace {

// Larger than the kernel's largest route message batch.
constexpr size_t kReadBytes = 64 * 1024;

} // namespace

NetlinkNetworkMonitor::NetlinkNetworkMonitor(std::string routeFile)
    : m_routeFile(std::move(routeFile))
{ }

NetlinkNetworkMonitor::~NetlinkNetworkMonitor()
{
    stop();
}

bool NetlinkNetworkMonitor::probe() const
{
    std::ifstream file(m_routeFile);
    std::ostringstream text;
    text << file.rdbuf();
    // A file that cannot be opened counts as no connection.
    return file && countProcDefaultRoutes(text.str()) > 0;
}

bool NetlinkNetworkMonitor::start(Callback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failed start also leaves m_started set, so further calls answer false without trying again
    // until stop() clears it.
    if (m_started)
        return m_socket >= 0;
    m_started = true;
    m_connected = probe();

    m_socket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    // Joins the route change group before the listing is asked for, so a change made in between is
    // still heard.
    address.nl_groups = RTMGRP_IPV4_ROUTE;
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        closeSocket();
        return false;
    }
    m_callback = std::move(callback);
    m_tracker = std::make_unique<DefaultRouteTracker>(m_connected);
    m_buffer.resize(kReadBytes);
    // The thread starts last, since it uses the callback, the tracker and the buffer without a
    // lock.
    if (!requestListing() || !m_thread.start(m_socket, [this] { return readMessages(); })) {
        closeSocket();
        return false;
    }
    return true;
}

void NetlinkNetworkMonitor::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The thread must end before the socket closes: it may still be polling the descriptor or
    // running the callback.
    m_thread.stop();
    closeSocket();
    m_started = false;
}

void NetlinkNetworkMonitor::closeSocket()
{
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
    m_callback = nullptr;
}

// The routes there are now, so that the changes heard later are counted
// against the right number of routes.
bool NetlinkNetworkMonitor::requestListing()
{
    struct
    {
        nlmsghdr header;
        rtmsg route;
    } request {};
    // Header plus route message: 16 + 12 = 28 bytes.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    m_tracker->beginListing();
    return sendto(m_socket, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        == ssize_t(request.header.nlmsg_len);
}

// Reads until the socket is empty and answers true to be called again; false ends the thread, and
// with it the watching.
bool NetlinkNetworkMonitor::readMessages()
{
    for (;;) {
        sockaddr_nl sender {};
        socklen_t senderSize = sizeof sender;
        const ssize_t received = recvfrom(m_socket, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr *>(&sender), &senderSize);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            // Changes were lost when the socket overflowed: list again, unless
            // a listing is under way (the kernel runs one at a time).
            if (errno == ENOBUFS) {
                if (!m_tracker->listing() && !requestListing())
                    return false;
                continue;
            }
            return false;
        }
        // Only the kernel speaks for the routes; any process may send here.
        if (senderSize < sizeof sender || sender.nl_family != AF_NETLINK || sender.nl_pid != 0)
            continue;
        const RouteBatch batch = readRouteMessages(m_buffer.data(), size_t(received));
        // Tests whether there is an answer, not what it is: a lost connection arrives as a present
        // false and must reach the callback.
        if (const std::optional<bool> connected = m_tracker->apply(batch))
            m_callback(*connected);
    }
}
