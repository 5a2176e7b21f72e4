#pragma once

#include "v3/entity/chatprivate.h"
#include "v3/entity/rpcprivate.h"

#include "vqmediasdk/pkg.h"
#include "vqmediasdk/rpc.h"

#include <json/value.h>

#include <cstdint>
#include <list>
#include <optional>
#include <string>

// Records read from the bodies of signalling frames and HTTP replies, and the
// login body. Every reader keeps a field's default unless the member is
// present and of the expected kind; none of them fails or throws.
namespace zorvi {

// Reply of the server-select request.
struct ServerListReply
{
    std::string client_ip;
    int http_port = 0;
    int socket_port = 0;
    int udp_socket_port = 0;
    std::list<std::string> server;
};

// Body of the session acknowledgement 'R'.
struct SignalSession
{
    std::string session_token;
    std::string session_id;
    std::string server_ip;
    std::string client_id;
    int server_port = 0;
};

// The package numbering every dispatched frame may carry.
struct PackageIndex
{
    std::string last_index;
    std::string current_index;
};

// Body of 'a' and each element of a user list.
struct UserRecord
{
    std::string room_sdk_id;
    std::string session_id;
    std::string session_extend;
    std::string user_extend;
};

// Body of 'd'.
struct UserOutRecord
{
    std::string session_id;
    std::string user_extend;
};

// The login record; its body is the 'Q' frame and the start of the session
// subscription.
struct LoginInfo
{
    std::string os;
    std::string device;
    std::string organization_cipher;
    std::string use_id;
    std::string session_extend;
    int sdk = 0;
    int version_code = 0;
    std::string client_id;
};

ServerListReply readServerListReply(const std::string &body);
SignalSession readSignalSession(const std::string &body);
PackageIndex readPackageIndex(const std::string &body);
UserRecord readUserRecord(const std::string &body);
UserOutRecord readUserOutRecord(const std::string &body);
// An error reply to the join request.
struct JoinRefusal
{
    // The reply's code as the reply check gives it: -100 when the reply is no
    // JSON object or its "errorcode" no integer within int.
    int errorcode = -100;
    // "errordata" is present and not null.
    bool hasErrordata = false;
    // Compact JSON of "errordata", for the log.
    std::string errordataText;
    // The text of each "errordata" element that names a server address; other
    // elements are skipped.
    std::list<std::string> addresses;
};

// Body of 'e' and 'g'.
std::string readSessionId(const std::string &body);
// Body of 'c': nothing when "value" is missing or no integer.
std::optional<int64_t> readMemberCount(const std::string &body);
JoinRefusal readJoinRefusal(const std::string &body);
ChatPrivate readChat(const std::string &body);
// Body of 'r': {"body": text} with the package's JSON object as the text; a
// body or text that is not JSON gives the empty package.
Pkg readPkgFrame(const std::string &body);
RpcPrivate readRpc(const std::string &body);
Rpc rpcFromPrivate(const RpcPrivate &record);
// The same readers for a value already parsed (an element of a reply).
UserRecord userRecordFrom(const Json::Value &object);
RpcPrivate rpcRecordFrom(const Json::Value &object);
// Replaces `users` when the reply holds a "user_list" array; leaves it as it
// was when the reply does not parse or the member is absent, null or no array.
void readUserList(const std::string &body, std::list<UserRecord> &users);

// Reply of the media-id request: a JSON array of unsigned 32-bit numbers.
struct MediaIdReply
{
    bool json = false; // the reply parsed
    // Empty unless the reply is an array whose every element is such a
    // number (an integral real counts); in the reply's order.
    std::list<unsigned> ids;
};
MediaIdReply readMediaIds(const std::string &body);

std::string loginBody(const LoginInfo &login);

} // namespace zorvi
