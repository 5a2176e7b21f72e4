/*
 * Turns the JSON bodies of signalling frames and HTTP replies into plain records, and a login
 * record into JSON. A reader parses the body and copies member by member into a record that starts
 * with its defaults, so a broken body or a missing member leaves the default in place. Where
 * absent must differ from empty, the result is an optional or carries a flag. The functions share
 * no state.
 */
#include "v3/entity/signalbodies.h"

#include "http/managerurl.h"
#include "util/sdkjson.h"
#include "v3/manager/replycheck.h"

#include <json/value.h>

namespace zorvi {

namespace {

// The parse result is not checked: a body that is not JSON gives a null value, in which the
// readers find no members.
Json::Value parsed(const std::string &body)
{
    Json::Value root;
    parseJson(body, root);
    return root;
}

} // namespace

UserRecord userRecordFrom(const Json::Value &object)
{
    UserRecord record;
    readText(object, "room_sdk_id", record.room_sdk_id);
    readText(object, "session_id", record.session_id);
    readText(object, "session_extend", record.session_extend);
    readText(object, "user_extend", record.user_extend);
    return record;
}

ServerListReply readServerListReply(const std::string &body)
{
    const Json::Value root = parsed(body);
    ServerListReply reply;
    const Json::Value &clientIp = member(root, "client_ip");
    // Numbers and booleans are turned into text here; null, arrays and objects leave client_ip
    // empty.
    if (clientIp.isString() || clientIp.isNumeric() || clientIp.isBool())
        reply.client_ip = lenientText(clientIp);
    readInt(root, "http_port", reply.http_port);
    readInt(root, "socket_port", reply.socket_port);
    readInt(root, "udp_socket_port", reply.udp_socket_port);
    const Json::Value &servers = member(root, "server");
    // An object would also iterate, over its member values, so the kind is tested first.
    if (servers.isArray()) {
        for (const Json::Value &server : servers) {
            // An element that has no text form (null, array, object) names no server.
            if (server.isString() || server.isNumeric() || server.isBool())
                reply.server.push_back(lenientText(server));
        }
    }
    return reply;
}

SignalSession readSignalSession(const std::string &body)
{
    const Json::Value root = parsed(body);
    SignalSession session;
    readText(root, "session_token", session.session_token);
    readText(root, "session_id", session.session_id);
    readText(root, "server_ip", session.server_ip);
    readText(root, "client_id", session.client_id);
    readInt(root, "server_port", session.server_port);
    return session;
}

PackageIndex readPackageIndex(const std::string &body)
{
    const Json::Value root = parsed(body);
    PackageIndex index;
    // The indexes are texts: a frame that sends 12 instead of "12" leaves the field empty.
    readText(root, "last_index", index.last_index);
    readText(root, "current_index", index.current_index);
    return index;
}

UserRecord readUserRecord(const std::string &body)
{
    return userRecordFrom(parsed(body));
}

UserOutRecord readUserOutRecord(const std::string &body)
{
    const Json::Value root = parsed(body);
    UserOutRecord record;
    readText(root, "session_id", record.session_id);
    readText(root, "user_extend", record.user_extend);
    return record;
}

std::string readSessionId(const std::string &body)
{
    std::string sessionId;
    readText(parsed(body), "session_id", sessionId);
    return sessionId;
}

std::optional<int64_t> readMemberCount(const std::string &body)
{
    int64_t count = 0;
    // {"value": 0} gives a count of 0, while {} gives nothing, so a zero count differs from an
    // unreadable body.
    if (!readInt64(parsed(body), "value", count))
        return std::nullopt;
    return count;
}

JoinRefusal readJoinRefusal(const std::string &body)
{
    JoinRefusal refusal;
    refusal.errorcode = ReplyCheck(body);
    const Json::Value root = parsed(body);
    // This can refer into root, so root has to stay a named local until the loop is done.
    const Json::Value &data = member(root, "errordata");
    if (data.isNull())
        return refusal;
    // An empty object counts as present: {"errordata": {}} sets the flag and the text but adds no
    // address.
    refusal.hasErrordata = true;
    refusal.errordataText = jsonToText(data);
    if (!data.isArray())
        return refusal;
    for (const Json::Value &element : data) {
        // ["x", 7, null] lets "x" and 7 through to the address test; null, booleans and nested
        // values stop here.
        if (!element.isString() && !element.isNumeric())
            continue;
        const std::string address = lenientText(element);
        if (isServerAddress(address))
            refusal.addresses.push_back(address);
    }
    return refusal;
}

ChatPrivate readChat(const std::string &body)
{
    const Json::Value root = parsed(body);
    ChatPrivate chat;
    readText(root, "send_session_id", chat.send_session_id);
    readText(root, "receive_session_id", chat.receive_session_id);
    readInt64(root, "add_time", chat.add_time);
    readText(root, "message", chat.message);
    return chat;
}

Pkg readPkgFrame(const std::string &body)
{
    // The package is JSON inside a JSON string, so it takes two parses: {"body": "{\"type\": 5}"}
    // gives type 5 and an empty message. A body member that is an object and not a string gives
    // the empty package.
    std::string inner;
    readText(parsed(body), "body", inner);
    const Json::Value content = parsed(inner);
    std::string message;
    int64_t type = 0;
    readText(content, "message", message);
    readInt64(content, "type", type);
    Pkg pkg;
    pkg.setMessage(message);
    pkg.setType(type);
    return pkg;
}

RpcPrivate rpcRecordFrom(const Json::Value &object)
{
    RpcPrivate rpc;
    readText(object, "send_session_id", rpc.send_session_id);
    readText(object, "receive_session_id", rpc.receive_session_id);
    readInt64(object, "add_time", rpc.add_time);
    readText(object, "message", rpc.message);
    readInt64(object, "type", rpc.type);
    readInt(object, "delay", rpc.delay);
    readInt(object, "send_type", rpc.send_type);
    return rpc;
}

RpcPrivate readRpc(const std::string &body)
{
    return rpcRecordFrom(parsed(body));
}

// The User half of the result stays at its defaults, as the record carries no user data.
Rpc rpcFromPrivate(const RpcPrivate &record)
{
    Rpc rpc;
    rpc.setAdd_time(record.add_time);
    rpc.setMessage(record.message);
    rpc.setSend_session_id(record.send_session_id);
    rpc.setReceive_session_id(record.receive_session_id);
    rpc.setDelay(record.delay);
    rpc.setType(record.type);
    rpc.setSend_type(record.send_type);
    return rpc;
}

void readUserList(const std::string &body, std::list<UserRecord> &users)
{
    Json::Value root;
    if (!parseJson(body, root))
        return;
    const Json::Value &list = member(root, "user_list");
    if (!list.isArray())
        return;
    // Reached once the array is known, so [] empties the list; an element that is no object adds a
    // record with empty texts.
    users.clear();
    for (const Json::Value &element : list)
        users.push_back(userRecordFrom(element));
}

MediaIdReply readMediaIds(const std::string &body)
{
    MediaIdReply reply;
    Json::Value root;
    // The flag and the ids answer separately: [] and [1, -2] both give json true with no ids.
    reply.json = parseJson(body, root);
    if (!root.isArray())
        return reply;
    // Collected aside so that one bad element discards the numbers before it: [4, 5, "x"] gives no
    // ids, not 4 and 5.
    std::list<unsigned> ids;
    for (const Json::Value &element : root) {
        if (!element.isUInt())
            return reply;
        ids.push_back(element.asUInt());
    }
    reply.ids = std::move(ids);
    return reply;
}

std::string loginBody(const LoginInfo &login)
{
    Json::Value object(Json::objectValue);
    // Left out when empty, unlike the other texts, which are written even when they are empty.
    if (!login.client_id.empty())
        object["client_id"] = login.client_id;
    object["device"] = login.device;
    object["organization_cipher"] = login.organization_cipher;
    object["os"] = login.os;
    object["sdk"] = login.sdk;
    object["session_extend"] = login.session_extend;
    object["use_id"] = login.use_id;
    object["version_code"] = login.version_code;
    return jsonToText(object);
}

} // namespace zorvi
