/*
 * Plays a sound system in memory: a test declares endpoints and defaults, code under test opens
 * and changes them, and the test then reads back the states and the call record. Everything lives
 * in one Shared block that the fake and its opened endpoints hold together, so a change made on
 * either side shows on the other. Endpoints must be declared before open() can find them.
 */
#pragma once

#include "audioendpoints.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One endpoint of the fake sound system.
struct FakeAudioState
{
    float level = 1.0f;
    bool muted = false;
    bool sessionMuted = false;
    // Makes reading and setting the volume both fail; failMute does the same for mute. The session
    // mute is affected by neither.
    bool failVolume = false;
    bool failMute = false;
};

// A sound system for tests: endpoints a test declares with their levels and
// mutes, failures it scripts, and a record of what was asked. Any thread may
// drive it; the endpoints it opens share the declared state.
class FakeAudioEndpoints : public AudioEndpoints
{
public:
    using State = FakeAudioState;

    // An id already declared for that flow gets its whole state replaced, which is how setState()
    // works. Endpoints opened earlier see the new state at their next call.
    void addEndpoint(AudioFlow flow, const std::string &id, State state = State())
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->endpoints[key(flow, id)] = state;
    }
    // The id is not checked against the declared endpoints, so a test can name a default that
    // open() then refuses.
    void setDefault(AudioFlow flow, AudioRole role, const std::string &id)
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->defaults[key(flow, role == AudioRole::Console ? "console" : "communications")] = id;
    }
    // The next calls answer these results instead of their own.
    void failDefaultWith(Result result) { m_shared->failDefault = result; }
    // Stays in force for every later open() until set back to Ok.
    void failOpenWith(Result result) { m_shared->failOpen = result; }
    void failSession(bool fail) { m_shared->failSession = fail; }

    // Gives a copy; an undeclared id reads as a fresh state, with level 1.0 and nothing muted.
    State state(AudioFlow flow, const std::string &id) const
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        auto it = m_shared->endpoints.find(key(flow, id));
        return it == m_shared->endpoints.end() ? State() : it->second;
    }
    void setState(AudioFlow flow, const std::string &id, State state) { addEndpoint(flow, id, state); }
    // "open <c|r> <id>", "default <id> <console|communications>", "set volume <c|r> <id> <level>",
    // "set mute <c|r> <id> <0|1>", "set session mute <id> <0|1>".
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        return m_shared->calls;
    }
    // Takes no lock itself, because calls() does and the mutex is not recursive. The prefix must
    // match from the first character: "set mute" does not count "set session mute" entries.
    int count(const std::string &prefix) const
    {
        int n = 0;
        for (const std::string &call : calls())
            n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->calls.clear();
    }

    // A scripted failure leaves id untouched, while a role without a default answers Ok with an
    // empty id. These questions are not recorded.
    Result defaultEndpoint(AudioFlow flow, AudioRole role, std::string &id) override
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->failDefault != Ok)
            return m_shared->failDefault;
        auto it = m_shared->defaults.find(key(flow, role == AudioRole::Console ? "console" : "communications"));
        id = it == m_shared->defaults.end() ? std::string() : it->second;
        return Ok;
    }
    std::unique_ptr<AudioEndpoint> open(AudioFlow flow, const std::string &id, Result &result) override
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Recorded before the outcome is known, so refused opens count too. A scripted failure
        // takes precedence over a missing endpoint.
        m_shared->calls.push_back(std::string("open ") + side(flow) + " " + id);
        result = m_shared->failOpen;
        if (result == Ok && !m_shared->endpoints.count(key(flow, id)))
            result = NoSuchEndpoint;
        if (result != Ok)
            return nullptr;
        return std::make_unique<Endpoint>(m_shared, flow, id);
    }
    // Only records the request: defaultEndpoint() keeps answering what setDefault() declared.
    bool setDefaultEndpoint(const std::string &id, AudioRole role) override
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->calls.push_back("default " + id + (role == AudioRole::Console ? " console" : " communications"));
        return true;
    }

private:
    // Held by shared_ptr, so an opened endpoint stays usable after the fake itself is gone.
    struct Shared
    {
        mutable std::mutex mutex;
        std::map<std::string, State> endpoints;
        std::map<std::string, std::string> defaults;
        std::vector<std::string> calls;
        Result failDefault = Ok;
        Result failOpen = Ok;
        bool failSession = false;
    };

    static const char *side(AudioFlow flow) { return flow == AudioFlow::Capture ? "c" : "r"; }
    // The side keeps equal ids apart: "mic" becomes "c:mic" for capture and "r:mic" for render.
    // Defaults use the same form with the role's name, as in "r:console".
    static std::string key(AudioFlow flow, const std::string &id) { return std::string(side(flow)) + ":" + id; }

    class Endpoint : public AudioEndpoint
    {
    public:
        Endpoint(std::shared_ptr<Shared> shared, AudioFlow flow, std::string id)
            : m_shared(std::move(shared))
            , m_flow(flow)
            , m_id(std::move(id))
        { }
        bool volume(float &level) override
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            State &s = state();
            if (s.failVolume)
                return false;
            level = s.level;
            return true;
        }
        bool setVolume(float level) override
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            // The record holds a rounded percentage, so 0.256 is written as 26, while the state
            // keeps the exact level. A call that then fails is recorded as well.
            m_shared->calls.push_back(std::string("set volume ") + side(m_flow) + " " + m_id + " "
                                      + std::to_string(int(level * 100 + 0.5f)));
            State &s = state();
            if (s.failVolume)
                return false;
            s.level = level;
            return true;
        }
        bool mute(bool &muted) override
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            State &s = state();
            if (s.failMute)
                return false;
            muted = s.muted;
            return true;
        }
        bool setMute(bool muted) override
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->calls.push_back(std::string("set mute ") + side(m_flow) + " " + m_id + (muted ? " 1" : " 0"));
            State &s = state();
            if (s.failMute)
                return false;
            s.muted = muted;
            return true;
        }
        bool openSession() override { return !m_shared->failSession; }
        bool sessionMute(bool &muted) override
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            muted = state().sessionMuted;
            return true;
        }
        bool setSessionMute(bool muted) override
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->calls.push_back("set session mute " + m_id + (muted ? " 1" : " 0"));
            state().sessionMuted = muted;
            return true;
        }

    private:
        // The caller must hold the mutex, since none is taken here. Looking the state up each
        // time, instead of keeping a copy, is what lets setState() reach open endpoints.
        State &state() { return m_shared->endpoints[key(m_flow, m_id)]; }

        std::shared_ptr<Shared> m_shared;
        AudioFlow m_flow;
        std::string m_id;
    };

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
