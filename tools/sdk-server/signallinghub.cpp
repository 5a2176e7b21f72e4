#include "signallinghub.h"

#include "callreaders.h"
#include "requestreader.h"
#include "serverlog.h"

#include "signal/signalframe.h"
#include "util/sdkjson.h"

namespace sdkserver {

SignallingHub::SignallingHub(uint64_t seed, RoomState::Clock clock)
    : m_state(seed, std::move(clock))
{ }

std::string SignallingHub::sessionIdOf(const FrameSession &session) const
{
    const auto it = m_ids.find(&session);
    return it == m_ids.end() ? std::string() : it->second;
}

void SignallingHub::greetLocked(const std::shared_ptr<FrameSession> &session, const std::string &clientId)
{
    std::string id = sessionIdOf(*session);
    if (id.empty()) {
        id = m_state.openSession().id;
        m_ids[session.get()] = id;
        m_sessions[id] = session;
        logNote("session " + id + " opened by " + session->peer());
    }
    Json::Value ack(Json::objectValue);
    ack["session_id"] = id;
    ack["session_token"] = m_state.session(id)->token;
    if (!clientId.empty())
        ack["client_id"] = clientId;
    session->send(zorvi::MsgSessionAck, zorvi::jsonToText(ack));
}

void SignallingHub::onOpened(const std::shared_ptr<FrameSession> &session)
{
    std::lock_guard<std::mutex> guard(m_lock);
    greetLocked(session, std::string());
}

void SignallingHub::onFrame(const std::shared_ptr<FrameSession> &session, uint8_t type, std::string_view body)
{
    if (type == zorvi::MsgHeartbeat) {
        session->send(zorvi::MsgKeepAck, std::string_view());
        return;
    }
    RequestReader reader(body);
    if (type == zorvi::MsgLogin) {
        login(session, reader);
        return;
    }
    std::string id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = sessionIdOf(*session);
    }
    if (id.empty()) {
        reject(session, "frame '" + std::string(1, char(type)) + "' before the login");
        return;
    }
    switch (type) {
    case zorvi::MsgBroadcastRpc:
    case zorvi::MsgUnicastRpc:
    case zorvi::MsgBroadcastPkg:
    case zorvi::MsgUnicastPkg:
        relay(id, type, reader);
        if (!reader.ok())
            reject(session, "frame '" + std::string(1, char(type)) + "': " + reader.error());
        return;
    default:
        reject(session, "frame of unknown kind " + std::to_string(type));
    }
}

void SignallingHub::login(const std::shared_ptr<FrameSession> &session, RequestReader &reader)
{
    const Login login = readLogin(reader);
    if (!reader.ok()) {
        reject(session, "login frame: " + reader.error());
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    greetLocked(session, login.clientId);
    m_state.setLogin(sessionIdOf(*session), login);
    session->loggedIn();
}

void SignallingHub::relay(const std::string &sessionId, uint8_t type, RequestReader &reader)
{
    const bool unicast = type == zorvi::MsgUnicastRpc || type == zorvi::MsgUnicastPkg;
    Outcome outcome;
    if (type == zorvi::MsgBroadcastRpc || type == zorvi::MsgUnicastRpc) {
        const RpcCall call = readRpcCall(reader, unicast, false);
        reader.text("session_token", RequestReader::Optional);
        if (!reader.ok())
            return;
        outcome = change([&](RoomState &state, Pushes &out) { return state.rpc(sessionId, call, out); });
    } else {
        const PackageCall call = readPackageCall(reader, unicast);
        if (!reader.ok())
            return;
        outcome = change([&](RoomState &state, Pushes &out) { return state.package(sessionId, call, out); });
    }
    // The frame was sound; what it asked for is refused (the sender left the
    // room, say): the session stays.
    if (!outcome.ok())
        logNote("session " + sessionId + " frame '" + std::string(1, char(type)) + "' refused: " + outcome.errormsg);
}

void SignallingHub::reject(const std::shared_ptr<FrameSession> &session, const std::string &why)
{
    logFault("closing " + session->peer() + ": " + why);
    session->close();
}

void SignallingHub::onClosed(const std::shared_ptr<FrameSession> &session)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_ids.find(session.get());
    if (it == m_ids.end())
        return;
    const std::string id = it->second;
    m_ids.erase(it);
    m_sessions.erase(id);
    logNote("session " + id + " closed (" + session->peer() + ")");
    Pushes out;
    const std::string note = m_state.closeSession(id, out);
    if (!note.empty())
        logFault(note);
    sendLocked(out);
}

Outcome SignallingHub::subscribe(const std::string &sessionId, const std::string &token, const Login &login)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Outcome outcome = m_state.subscribe(sessionId, token, login);
    const auto connection = m_sessions.find(sessionId);
    if (outcome.ok() && connection != m_sessions.end())
        connection->second->loggedIn();
    return outcome;
}

void SignallingHub::sendLocked(const Pushes &pushes)
{
    for (const Push &push : pushes) {
        const auto it = m_sessions.find(push.sessionId);
        if (it != m_sessions.end())
            it->second->send(push.type, push.body);
    }
}

} // namespace sdkserver
