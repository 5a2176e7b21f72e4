#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A message link to the media relay (a websocket on this machine). Any
// thread may call it. The callbacks come on a thread of the link's own, one
// at a time, and never once close() or the destructor has returned.
class RtcMediaTransport
{
public:
    struct Callbacks
    {
        std::function<void()> opened;
        std::function<void(const std::string &text)> text;
        std::function<void(const uint8_t *data, size_t size)> binary;
        // The link is gone (or could not be opened); not after close().
        std::function<void(const std::string &reason)> closed;
    };

    virtual ~RtcMediaTransport() = default;

    // Opens a link to url, closing one that was open; opened or closed follows.
    virtual void open(const std::string &url) = 0;
    virtual void close() = 0;
    virtual void sendText(const std::string &text) = 0;
    // Queues one binary message; false, sending nothing, when the bytes
    // already queued would pass the link's bound.
    virtual bool sendBinary(std::vector<uint8_t> message) = 0;
};

using RtcMediaTransportFactory = std::function<std::unique_ptr<RtcMediaTransport>(RtcMediaTransport::Callbacks)>;
