#pragma once

#include "framesession.h"
#include "roomstate.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace sdkserver {

class RequestReader;

// Where every signalling client's frames arrive, whatever carries them: it
// makes the client's session (greeting a TCP client with its session, or
// answering a KCP client's login), answers heartbeats, hands remote calls and
// packages sent as frames to the room, and sends each session the frames its
// room's changes push. A frame of a kind a client never sends, or whose body
// does not read, closes that session with a log line.
class SignallingHub : public FrameSink
{
public:
    explicit SignallingHub(uint64_t seed, RoomState::Clock clock = {});

    void onOpened(const std::shared_ptr<FrameSession> &session) override;
    void onFrame(const std::shared_ptr<FrameSession> &session, uint8_t type, std::string_view body) override;
    void onClosed(const std::shared_ptr<FrameSession> &session) override;

    // A TCP client's login by HTTP (RoomState::subscribe); once taken, its
    // connection counts as logged in.
    Outcome subscribe(const std::string &sessionId, const std::string &token, const Login &login);

    // Runs `change(RoomState &, Pushes &)` under the hub's lock and sends what
    // it pushed before anything else changes, so every session hears the
    // room's changes in the order they happened.
    template<class Change> auto change(Change &&change)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Pushes out;
        auto result = change(m_state, out);
        sendLocked(out);
        return result;
    }

private:
    void login(const std::shared_ptr<FrameSession> &session, RequestReader &reader);
    void relay(const std::string &sessionId, uint8_t type, RequestReader &reader);
    // Logs why and closes the session; the transport's onClosed follows.
    void reject(const std::shared_ptr<FrameSession> &session, const std::string &why);
    // The state's session of a connection, or empty before it has one.
    std::string sessionIdOf(const FrameSession &session) const;
    void greetLocked(const std::shared_ptr<FrameSession> &session, const std::string &clientId);
    void sendLocked(const Pushes &pushes);

    mutable std::mutex m_lock;
    RoomState m_state;
    std::map<const FrameSession *, std::string> m_ids;
    std::map<std::string, std::shared_ptr<FrameSession>> m_sessions;
};

} // namespace sdkserver
