// Feeds any bytes to the engine's reader of media relay messages. The first
// byte picks the kind: odd, the rest is a control text; even, the rest is a
// binary message, read by the protocol and then handed to a joined channel.
// Nothing may crash, and a frame reaches the channel's observers only when
// its length is exactly what its header announces.
#include "fakemediatransport.h"
#include "mediarelaychannel.h"

#include <cstdlib>

namespace {

size_t g_messageBytes = 0; // of the binary message being fed

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Touches every byte an observer is given, so that a sanitizer sees a read past the message.
unsigned sum(const uint8_t *bytes, size_t count)
{
    unsigned total = 0;
    for (size_t i = 0; i < count; ++i)
        total += bytes[i];
    return total;
}

class Quiet : public RtcEngineEventHandler
{
};

struct JoinedChannel
{
    Quiet handler;
    std::shared_ptr<Collected<FakeMediaTransport::State>> link
        = std::make_shared<Collected<FakeMediaTransport::State>>();
    FakeMediaTransport *transport = nullptr;
    std::unique_ptr<MediaRelayChannel> channel;
    volatile unsigned seen = 0;

    JoinedChannel()
    {
        MediaRelayChannel::Options options;
        options.url = "ws://127.0.0.1:1/media";
        options.pingIntervalMs = 600000;
        options.transportFactory = [this](RtcMediaTransport::Callbacks callbacks) {
            auto made = std::make_unique<FakeMediaTransport>(std::move(callbacks), link);
            transport = made.get();
            return made;
        };
        MediaRelayChannel::Callbacks callbacks;
        callbacks.raise = [this](std::function<void(RtcEngineEventHandler &)> event) {
            event(handler);
        };
        callbacks.video = [this](uint32_t, int width, int height, const uint8_t *i420, int64_t) {
            require(mediarelay::isSendableVideoSize(width, height));
            const size_t bytes = size_t(width) * size_t(height) * 3 / 2;
            require(g_messageBytes == mediarelay::kHeaderBytes + bytes);
            seen = seen + sum(i420, bytes);
        };
        callbacks.audio = [this](uint32_t, const int16_t *samples, size_t count) {
            require(count * sizeof(int16_t) == mediarelay::kAudioBytes);
            require(g_messageBytes == mediarelay::kHeaderBytes + mediarelay::kAudioBytes);
            seen = seen + sum(reinterpret_cast<const uint8_t *>(samples), count * sizeof(int16_t));
        };
        callbacks.log = [](bool, const std::string &) {
        };
        channel = std::make_unique<MediaRelayChannel>(options, callbacks);
        channel->join("token", "R1", 7);
        require(link->waitUntil([](const FakeMediaTransport::State &s) { return !s.opened.empty(); }));
        transport->callbacks.opened();
        transport->relay(R"({"op":"joined","channel":"R1","uid":7})");
        channel->waitIdle();
        require(channel->isInChannel());
    }
};

void readText(const uint8_t *data, size_t size)
{
    const mediarelay::Event event = mediarelay::readEvent(std::string(reinterpret_cast<const char *>(data), size));
    switch (event.type) {
    case mediarelay::Event::Joined:
    case mediarelay::Event::UserJoined:
    case mediarelay::Event::UserOffline:
        require(event.uid != 0);
        break;
    case mediarelay::Event::Pong:
        require(event.sentMs >= 0 && event.dropped >= 0);
        break;
    default:
        break;
    }
}

void readBinary(const uint8_t *data, size_t size)
{
    const mediarelay::Frame frame = mediarelay::readFrame(data, size);
    if (frame.kind != mediarelay::Frame::Invalid) {
        require(frame.payload == data + mediarelay::kHeaderBytes);
        require(frame.payloadBytes == size - mediarelay::kHeaderBytes);
        const size_t expected = frame.kind == mediarelay::Frame::Audio
            ? mediarelay::kAudioBytes
            : size_t(frame.header.width) * frame.header.height * 3 / 2;
        require(frame.payloadBytes == expected);
    }
    static JoinedChannel joined;
    g_messageBytes = size;
    joined.transport->callbacks.binary(data, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // A copy of exactly the message's length, so a read past it is a read past the allocation.
    const std::vector<uint8_t> message(data + 1, data + size);
    if (data[0] & 1)
        readText(message.data(), message.size());
    else
        readBinary(message.empty() ? nullptr : message.data(), message.size());
    return 0;
}
