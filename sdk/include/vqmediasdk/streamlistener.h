/*
 * Tells a host about streams, singly or as a list, and delivers media ids.
 */
#pragma once

#include "vqmediasdk/stream.h"

#include <list>

namespace zorvi {

class ZORVI_EXPORT StreamListener
{
public:
    StreamListener() = default;
    StreamListener(const StreamListener &) = default;
    StreamListener &operator=(const StreamListener &) { return *this; }
    virtual ~StreamListener();
    virtual void onStreamCreated(const Stream &stream);
    virtual void onStreamDestroyed(const Stream &stream);
    virtual void onStreamChanged(const Stream &stream);
    virtual void onStreamList(const std::list<Stream> &streams);
    // Carries the answer to VqSignalSdk::getMediaIds(), which takes no ReceiptListener, so the ids
    // reach a host only here.
    virtual void onMediaIds(const std::list<unsigned> &ids);
};

} // namespace zorvi
