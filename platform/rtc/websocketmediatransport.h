#pragma once

#include "rtcmediatransport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QThread;
class MediaSocketLink;

// The link to the media relay over a websocket, on a thread of its own.
class WebSocketMediaTransport : public RtcMediaTransport
{
public:
    // About half a second of pictures at 640 x 480 and 15 a second.
    static constexpr int64_t kDefaultQueueBoundBytes = 4 * 1024 * 1024;

    explicit WebSocketMediaTransport(Callbacks callbacks, int64_t queueBoundBytes = kDefaultQueueBoundBytes);
    ~WebSocketMediaTransport() override;

    void open(const std::string &url) override;
    void close() override;
    void sendText(const std::string &text) override;
    bool sendBinary(std::vector<uint8_t> message) override;

    // The factory the engine's options take.
    static RtcMediaTransportFactory factory(int64_t queueBoundBytes = kDefaultQueueBoundBytes);

private:
    friend class MediaSocketLink;

    // Runs a callback of the link opened as generation, unless a later open
    // or a close came since.
    template<class Fn> void deliver(uint64_t generation, Fn fn);

    const Callbacks m_callbacks;
    const int64_t m_queueBound;
    std::unique_ptr<QThread> m_thread;
    MediaSocketLink *m_link = nullptr; // lives on m_thread, deleted when it ends

    std::recursive_mutex m_callbackMutex; // held while a callback runs
    uint64_t m_generation = 0; // of the link whose callbacks are wanted; 0: none
    uint64_t m_lastGeneration = 0;
    // Bytes handed to send and not yet written to the network.
    std::atomic<int64_t> m_queuedBytes {0};
};
