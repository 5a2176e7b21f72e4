#pragma once

#include "mediarelayprotocol.h"
#include "rtcmediatransport.h"
#include "waitfor.h"

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

// A link to the media relay for tests: records what is sent, and lets the
// test play the relay through the callbacks the channel gave it.
class FakeMediaTransport : public RtcMediaTransport
{
public:
    struct State
    {
        std::vector<std::string> opened; // urls
        int closes = 0;
        std::vector<std::string> texts;
        std::vector<std::vector<uint8_t>> binaries;
        bool full = false; // sendBinary refuses
    };

    explicit FakeMediaTransport(Callbacks callbacks, std::shared_ptr<Collected<State>> state)
        : callbacks(std::move(callbacks))
        , m_state(std::move(state))
    { }

    void open(const std::string &url) override
    {
        m_state->update([&](State &s) { s.opened.push_back(url); });
    }
    void close() override
    {
        m_state->update([](State &s) { ++s.closes; });
    }
    void sendText(const std::string &text) override
    {
        m_state->update([&](State &s) { s.texts.push_back(text); });
    }
    bool sendBinary(std::vector<uint8_t> message) override
    {
        bool taken = false;
        m_state->update([&](State &s) {
            taken = !s.full;
            if (taken)
                s.binaries.push_back(std::move(message));
        });
        return taken;
    }

    // What the relay says, as the channel hears it.
    void relay(const std::string &text) { callbacks.text(text); }
    void relayFrame(const std::vector<uint8_t> &message) { callbacks.binary(message.data(), message.size()); }

    Callbacks callbacks;

private:
    std::shared_ptr<Collected<State>> m_state;
};

// The op of a control text; empty when it is none.
inline std::string opOf(const std::string &text)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string error;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &error) || !root.isObject())
        return {};
    return root["op"].asString();
}

inline Json::Value jsonOf(const std::string &text)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string error;
    reader->parse(text.data(), text.data() + text.size(), &root, &error);
    return root;
}

// A video message of the relay: the header, then bytes counting up.
inline std::vector<uint8_t> relayVideo(uint32_t uid, int width, int height)
{
    std::vector<uint8_t> message(mediarelay::kHeaderBytes + size_t(width) * size_t(height) * 3 / 2);
    mediarelay::writeHeader({uid, uint16_t(width), uint16_t(height), 42}, message.data());
    for (size_t i = mediarelay::kHeaderBytes; i < message.size(); ++i)
        message[i] = uint8_t(i);
    return message;
}
