#pragma once

#include "vqmediasdk/stream.h"

#include <list>
#include <string>

namespace zorvi {

class ReceiptListener;
class StreamListener;

// The stream manager's calls (the facade and the user manager use them).
class StreamManagerListener
{
public:
    virtual ~StreamManagerListener() = default;
    virtual void sendStream(const std::string &streamJson, ReceiptListener *listener) = 0;
    virtual void sendStream(const std::string &streamJson) = 0;
    // The SDK's own publish: its receipt lives until answered, so it may
    // wait for the room.
    virtual void sendOwnStream(const std::string &streamJson, ReceiptListener *receipt) = 0;
    virtual void stopStream(const std::string &streamJson, ReceiptListener *listener) = 0;
    virtual void stopStream(const std::string &streamJson) = 0;
    virtual void updateStream(const std::string &streamJson, ReceiptListener *listener) = 0;
    virtual void sendRtmp(const std::string &rtmpJson, ReceiptListener *listener) = 0;
    virtual void stopRtmp(const std::string &rtmpJson, ReceiptListener *listener) = 0;
    virtual void updateRtmp(const std::string &rtmpJson, ReceiptListener *listener) = 0;
    virtual std::list<Stream> getStreams() = 0;
    virtual void clearStreams() = 0;
    virtual void putStream(const Stream &stream) = 0;
    virtual void addListener(StreamListener *) { }
    virtual void removeListener(StreamListener *) { }
    virtual void clearListeners() { }
    // Asks the server for `count` media ids; they reach the listeners.
    virtual void getMediaIs(const std::string &indexExtend, int count) = 0;
};

} // namespace zorvi
