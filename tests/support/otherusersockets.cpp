/*
 * Forks a child that switches to another user's ids, opens the sockets there and passes the
 * descriptors back over a Unix socket pair as SCM_RIGHTS. The child's message carries a status, 0
 * or an errno value, and has descriptors attached only when that is 0. make() performs one such
 * exchange; connectedTo() repeats it in batches and connects the results from the calling process.
 * Failures are reported through the error text, with no descriptors left for the caller to close.
 */
#include "otherusersockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kAnswerMs = 20000;
// Sizes the control buffers on both sides, so one exchange can carry no more sockets than this.
constexpr size_t kMaxSockets = 8;

// In the child: only system calls, since the parent may have threads.
[[noreturn]] void makeAndSend(int channel, uid_t uid, gid_t gid, const std::vector<int> &types)
{
    int fds[kMaxSockets];
    int status = 0;
    // Groups and gid go first, because after setuid() the child no longer has the right to change
    // them. The first failure skips the rest and leaves its errno in status.
    if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setgid, gid) != 0 || syscall(SYS_setuid, uid) != 0)
        status = errno;
    for (size_t i = 0; status == 0 && i < types.size(); ++i) {
        fds[i] = ::socket(AF_INET, types[i] | SOCK_CLOEXEC, 0);
        if (fds[i] < 0)
            status = errno;
    }
    // The status is the ordinary payload that the descriptors travel with, so a failure reaches
    // the parent by the same route.
    iovec part {&status, sizeof status};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    if (status == 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * types.size());
        cmsghdr *rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * types.size());
        std::memcpy(CMSG_DATA(rights), fds, sizeof(int) * types.size());
    }
    // _exit() skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(::sendmsg(channel, &message, 0) < 0 ? 2 : 0);
}

} // namespace

OtherUserSockets OtherUserSockets::make(const std::string &user, const std::vector<int> &types)
{
    OtherUserSockets sockets;
    const passwd *entry = getpwnam(user.c_str());
    if (!entry || types.empty() || types.size() > kMaxSockets) {
        sockets.error = "no user " + user + " on this machine";
        return sockets;
    }
    sockets.uid = entry->pw_uid;
    // Sockets made under the caller's own id would not belong to another user.
    if (sockets.uid == geteuid()) {
        sockets.error = "the test runs as " + user + " itself";
        return sockets;
    }
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, channel) != 0) {
        sockets.error = std::string("socketpair: ") + std::strerror(errno);
        return sockets;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        makeAndSend(channel[1], entry->pw_uid, entry->pw_gid, types);
    }
    ::close(channel[1]);
    int status = -1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxSockets)] = {};
    iovec part {&status, sizeof status};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    pollfd answer {channel[0], POLLIN, 0};
    // A failed fork gives -1 and ends up here as no answer. MSG_CMSG_CLOEXEC marks the received
    // descriptors close-on-exec, as that flag does not travel with them.
    const bool answered = child > 0 && ::poll(&answer, 1, kAnswerMs) == 1
        && ::recvmsg(channel[0], &message, MSG_CMSG_CLOEXEC) == ssize_t(sizeof status);
    ::close(channel[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    if (!answered) {
        sockets.error = "the child that takes " + user + "'s ids did not answer";
        return sockets;
    }
    if (status != 0) {
        sockets.error = "cannot act as " + user + " (" + std::strerror(status) + "): needs root";
        return sockets;
    }
    const cmsghdr *rights = CMSG_FIRSTHDR(&message);
    // The length must match exactly: for three types it is CMSG_LEN of three ints. This keeps the
    // copy below within what arrived.
    if (!rights || rights->cmsg_type != SCM_RIGHTS || rights->cmsg_len != CMSG_LEN(sizeof(int) * types.size())) {
        sockets.error = "the child handed over no sockets";
        return sockets;
    }
    sockets.fds.resize(types.size());
    std::memcpy(sockets.fds.data(), CMSG_DATA(rights), sizeof(int) * types.size());
    return sockets;
}

OtherUserSockets OtherUserSockets::connectedTo(const std::string &user, int port, size_t count)
{
    OtherUserSockets connected;
    // Asks for at most kMaxSockets at a time: a count of 20 takes batches of 8, 8 and 4. An error
    // in one batch ends the loop.
    while (connected.ok() && connected.fds.size() < count) {
        OtherUserSockets batch
            = make(user, std::vector<int>(std::min(kMaxSockets, count - connected.fds.size()), SOCK_STREAM));
        connected.uid = batch.uid;
        connected.error = batch.error;
        connected.fds.insert(connected.fds.end(), batch.fds.begin(), batch.fds.end());
    }
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const int fd : connected.fds) {
        // After the first failed connect the remaining sockets are not tried, so the error names
        // the first cause.
        if (connected.ok() && ::connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) != 0)
            connected.error = "cannot connect to port " + std::to_string(port) + ": " + std::strerror(errno);
    }
    // All or nothing: sockets from earlier batches are closed too.
    if (!connected.ok()) {
        for (const int fd : connected.fds)
            ::close(fd);
        connected.fds.clear();
    }
    return connected;
}
