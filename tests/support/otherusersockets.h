#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Sockets that belong to another user of the machine, as a program of that
// user would hold them: a child process takes the user's ids (setuid), makes
// one socket of each type and hands them over before it ends. The caller
// owns the descriptors and uses them as its own; the kernel's tables still
// name the other user as their owner.
struct OtherUserSockets
{
    uid_t uid = 0;
    std::vector<int> fds; // in the order of the types asked for
    std::string error; // why there are none (the test cannot change user)

    // Sockets of `user` (AF_INET, of the given SOCK_ types); none where the
    // test may not change user, which needs root.
    static OtherUserSockets make(const std::string &user, const std::vector<int> &types);
    // `count` stream sockets of `user`, each connected to 127.0.0.1:`port`
    // and holding its connection without a word; none where a socket cannot
    // be made or connected.
    static OtherUserSockets connectedTo(const std::string &user, int port, size_t count);
    bool ok() const { return error.empty(); }
};
