/*
 * Turns API paths into replies through a table of handlers that the constructor fills once. A
 * session route works in two stages: its reader takes the members of the body and packs them into
 * an action, then the hub runs that action on the room state for the session the token names. The
 * outcome comes back as JSON with an errorcode. The select path stands outside the table and is
 * answered first, as it depends on the transport asked for and not on a body. Ports are 0 in the
 * replies until setPorts() has been called.
 */
#include "apiroutes.h"

#include "callreaders.h"
#include "requestreader.h"
#include "serverlog.h"
#include "signallinghub.h"

#include "util/sdkjson.h"

#include <limits>

namespace sdkserver {

namespace {

using Need = RequestReader::Need;

const char *const loopback = "127.0.0.1";

ApiReply jsonReply(int status, const Json::Value &value)
{
    return {status, zorvi::jsonToText(value)};
}

// The HTTP status and the errorcode are chosen separately: a request that cannot be read or routed
// gets 400 or 404, while a refusal by the room travels under status 200.
ApiReply errorReply(int status, int errorcode, const std::string &text)
{
    Json::Value body(Json::objectValue);
    body["errorcode"] = errorcode;
    body["errormsg"] = text;
    return jsonReply(status, body);
}

// A refused outcome keeps HTTP status 200, so the client has to look at errorcode. An unknown
// session, for example, gives 200 with "errormsg": "unknown session".
ApiReply outcomeReply(const Outcome &outcome)
{
    if (!outcome.ok())
        return errorReply(200, outcome.errorcode, outcome.errormsg);
    // The media ids are a bare list; every other reply is an object.
    if (!outcome.reply.isObject())
        return jsonReply(200, outcome.reply);
    // Copied because the outcome is const. A successful object gains errorcode 0, which replaces a
    // member of that name if the reply had one.
    Json::Value body = outcome.reply;
    body["errorcode"] = 0;
    return jsonReply(200, body);
}

ApiReply textReply(const std::string &text)
{
    return {200, text, "text/plain"};
}

} // namespace

ApiRoutes::ApiRoutes(SignallingHub &hub)
    : m_hub(hub)
{
    m_routes["/assist/ok.do"] = [](RequestReader &) {
        return textReply("ok");
    };
    // The SDK's own log reports: taken and dropped, so its log service is quiet.
    m_routes["/v1/clientproducer/pushdata"] = [](RequestReader &) {
        return textReply("ok");
    };
    // This handler and those below capture `this`, so the object has to stay where it was built
    // for as long as its handlers may run.
    m_routes["/v1/server/group"] = [this](RequestReader &) {
        return serverGroup();
    };
    // Not a session route: the token is optional here, and no session is looked up before the hub
    // is called. The members are read one after another and the reader is asked once at the end,
    // so a fault in any of them stops the request before it reaches the hub.
    m_routes["/session/subscribe.do"] = [this](RequestReader &reader) {
        const std::string sessionId = reader.text("session_id", Need::Required);
        const std::string token = reader.text("session_token", Need::Optional);
        const Login login = readLogin(reader);
        if (!reader.ok())
            return errorReply(400, errors::badRequest, reader.error());
        return outcomeReply(m_hub.subscribe(sessionId, token, login));
    };
    addRoomRoutes();
    addMessageRoutes();
}

void ApiRoutes::addSessionRoute(const std::string &path, std::function<Action(RequestReader &)> read)
{
    // The read function moves into the handler and lives as long as the route does.
    m_routes[path] = [this, read = std::move(read)](RequestReader &reader) {
        const std::string token = reader.text("session_token", Need::Required);
        // The action is built even when a member failed to read, and is then dropped unrun. A read
        // function must therefore only read and capture, and leave the room alone.
        const Action action = read(reader);
        if (!reader.ok())
            return errorReply(400, errors::badRequest, reader.error());
        // Finding the session and acting on it happen in one change() call, on the same state. The
        // lambda refers to locals of this handler, so it must not be kept beyond that call.
        return outcomeReply(m_hub.change([&](RoomState &state, Pushes &out) {
            const SessionRecord *session = state.sessionByToken(token);
            if (!session)
                return Outcome::error(errors::unknownSession, "unknown session");
            // The action gets the session's id, not its token, so the room's methods work with ids
            // alone.
            return action(state, out, session->id);
        }));
    };
}

void ApiRoutes::addRoomRoutes()
{
    addSessionRoute("/room/user/add.do", [](RequestReader &reader) -> Action {
        const std::string room = reader.text("room_sdk_id", Need::Required);
        const std::string extend = reader.text("user_extend", Need::Optional, limits::textBytes);
        // Captured by value, here and in the other actions: the strings are locals of the read
        // function and are gone by the time the action runs.
        return [=](RoomState &state, Pushes &out, const std::string &id) {
            return state.join(id, room, extend, out);
        };
    });
    addSessionRoute("/room/user/delete.do", [](RequestReader &) -> Action {
        return [](RoomState &state, Pushes &out, const std::string &id) {
            return state.leave(id, out);
        };
    });
    // Two sessions take part: `id` is the caller found by its token, `target` the user whose
    // extend is to change. Both go to the room state, and no check that they match is made here.
    addSessionRoute("/room/user/update.do", [](RequestReader &reader) -> Action {
        const std::string target = reader.text("session_id", Need::Required);
        const std::string extend = reader.text("user_extend", Need::Required, limits::textBytes);
        return [=](RoomState &state, Pushes &out, const std::string &id) {
            return state.updateUser(id, target, extend, out);
        };
    });
    // A lookup, so the push list stays unused. Without session_id the room state gets an empty
    // target.
    addSessionRoute("/room/user/select.do", [](RequestReader &reader) -> Action {
        const std::string target = reader.text("session_id", Need::Optional);
        return [=](RoomState &state, Pushes &, const std::string &id) {
            return state.selectUsers(id, target);
        };
    });
    addSessionRoute("/room/status/add.do", [](RequestReader &reader) -> Action {
        const std::string tag = reader.text("tag", Need::Required);
        const std::string extend = reader.text("status_extend", Need::Required, limits::textBytes);
        return [=](RoomState &state, Pushes &out, const std::string &id) {
            return state.addStatus(id, tag, extend, out);
        };
    });
    addSessionRoute("/room/status/delete.do", [](RequestReader &reader) -> Action {
        const std::string statusId = reader.text("status_id", Need::Required);
        return [=](RoomState &state, Pushes &out, const std::string &id) {
            return state.deleteStatus(id, statusId, out);
        };
    });
    addSessionRoute("/room/status/update.do", [](RequestReader &reader) -> Action {
        const std::string statusId = reader.text("status_id", Need::Required);
        const std::string extend = reader.text("status_extend", Need::Required, limits::textBytes);
        return [=](RoomState &state, Pushes &out, const std::string &id) {
            return state.updateStatus(id, statusId, extend, out);
        };
    });
    addSessionRoute("/only/index.do", [](RequestReader &reader) -> Action {
        // The reader holds the number to the range of int, so the cast cannot change it. Zero and
        // negative counts pass this point and are left to mediaIds().
        const int count = int(
            reader.integer("num", Need::Required, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        // These two values are not used, but reading them still leaves a fault in the reader when
        // they are unfit, and the request then gets 400.
        reader.text("tag", Need::Optional);
        reader.text("index_extend", Need::Optional, limits::textBytes);
        return [=](RoomState &state, Pushes &, const std::string &id) {
            return state.mediaIds(id, count);
        };
    });
}

void ApiRoutes::addMessageRoutes()
{
    // Two turns register six paths: the first the broadcast.do forms of chat, rpc and pkg, the
    // second their unicast.do forms. The handlers capture `unicast` by value, since the loop
    // variable ends with its turn.
    for (const bool unicast : {false, true}) {
        const std::string kind = unicast ? "unicast.do" : "broadcast.do";
        addSessionRoute("/room/chat/" + kind, [unicast](RequestReader &reader) -> Action {
            const std::string message = reader.text("message", Need::Required, limits::textBytes);
            // Only a unicast must name its receiver. A broadcast leaves to_session_id unread and
            // passes an empty `to` to the same chat().
            const std::string to = unicast ? reader.text("to_session_id", Need::Required) : std::string();
            return [=](RoomState &state, Pushes &out, const std::string &id) {
                return state.chat(id, to, message, out);
            };
        });
        addSessionRoute("/room/rpc/" + kind, [unicast](RequestReader &reader) -> Action {
            // The last argument is the reverse of `unicast`: a snapshot key is read for broadcasts
            // only.
            const RpcCall call = readRpcCall(reader, unicast, !unicast);
            return [=](RoomState &state, Pushes &out, const std::string &id) {
                return state.rpc(id, call, out);
            };
        });
        addSessionRoute("/room/pkg/" + kind, [unicast](RequestReader &reader) -> Action {
            const PackageCall call = readPackageCall(reader, unicast);
            return [=](RoomState &state, Pushes &out, const std::string &id) {
                return state.package(id, call, out);
            };
        });
    }
    // A second path for the same handler, copied from the table. It has to come after the loop,
    // because at() throws while the first path is not registered.
    m_routes["/session/rpc/unicast.do"] = m_routes.at("/room/rpc/unicast.do");
    addSessionRoute("/room/snapshot/delete.do", [](RequestReader &reader) -> Action {
        const std::string key = reader.text("snapshot", Need::Required);
        return [=](RoomState &state, Pushes &out, const std::string &id) {
            return state.deleteSnapshot(id, key, out);
        };
    });
}

// Offers the ports by transport: without udp the reply carries udp_socket_port 0, with it the KCP
// port. The TCP port is given either way.
ApiReply ApiRoutes::select(bool udp) const
{
    Json::Value body(Json::objectValue);
    body["errorcode"] = 0;
    body["client_ip"] = loopback;
    body["http_port"] = m_ports.http;
    body["socket_port"] = m_ports.tcp;
    body["udp_socket_port"] = udp ? m_ports.kcp : 0;
    // append() turns the new, null member into an array, so "server" is a list with one address.
    body["server"].append(loopback);
    return jsonReply(200, body);
}

// Publishing and subscribing share one relay, so both maps hold the same address and media port.
// The reply is built by hand because it reports success as "Code", not as errorcode.
ApiReply ApiRoutes::serverGroup() const
{
    Json::Value relay(Json::objectValue);
    relay[loopback] = m_ports.media;
    Json::Value body(Json::objectValue);
    body["Code"] = 0;
    body["Data"]["server_map"]["rtppub"] = relay;
    body["Data"]["server_map"]["rtpsub"] = relay;
    return jsonReply(200, body);
}

ApiReply ApiRoutes::answer(const ApiRequest &request) const
{
    // The select request comes as a GET without a body, or as a POST naming a server group.
    if (request.path == "/zorvi/signaling/server/select.do")
        return select(request.udp);
    // An unknown path is refused before its body is parsed.
    const auto route = m_routes.find(request.path);
    if (route == m_routes.end())
        return errorReply(404, errors::badRequest, "no such path");
    // These two paths answer "ok" whatever was sent: the reader gets an empty object in place of
    // the body, so a body that is not JSON cannot fail them.
    const bool bodyless = request.path == "/assist/ok.do" || request.path == "/v1/clientproducer/pushdata";
    RequestReader reader(bodyless ? std::string("{}") : request.body);
    // Catches a body that fails as a whole. Faults in single members appear only while the handler
    // reads them, and the handler answers those itself.
    if (!reader.ok()) {
        logNote(request.path + ": " + reader.error());
        return errorReply(400, errors::badRequest, reader.error());
    }
    const ApiReply reply = route->second(reader);
    // Only the first 200 bytes of the reply are logged, which keeps long replies from filling the
    // log.
    logNote(request.path + " -> " + std::to_string(reply.status) + " " + reply.body.substr(0, 200));
    return reply;
}

// The select path is added by hand because the table does not hold it. A path answered outside the
// table has to be listed here too.
std::vector<std::string> ApiRoutes::paths() const
{
    std::vector<std::string> out {"/zorvi/signaling/server/select.do"};
    for (const auto &route : m_routes)
        out.push_back(route.first);
    return out;
}

} // namespace sdkserver
