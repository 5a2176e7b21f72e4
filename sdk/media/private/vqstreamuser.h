#pragma once

#include <functional>
#include <string>

namespace zorvi {

// Whose stream a publish or play belongs to, as the media server is told with
// every start and reconnection.
struct VqStreamUser
{
    // The signalling login's user id and the room member's own one.
    std::string loginUserId;
    std::string memberUserId;
    std::string userName;
    std::string roomId;
    std::string roomName;
    int role = 0;
    std::string sessionId;
    // Proves the session to the media server (mediaKey).
    std::string mediaKey;
    // The operating system's name.
    std::string clientType;
};

using VqStreamUserSource = std::function<VqStreamUser()>;

// The signalling SDK's and this machine's view now.
VqStreamUser currentStreamUser();

// The compact user-data JSON handed to the engine; userId is the login's id
// for a publication and the member's for a play.
std::string streamUserData(const VqStreamUser &user, const std::string &userId, bool live,
                           const std::string &nameSpace);

// The engine's code of a profile's sound codec; 0 for one it does not know.
int engineAudioCodec(int audioCodec);

} // namespace zorvi
