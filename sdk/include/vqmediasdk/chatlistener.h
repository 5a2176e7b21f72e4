#pragma once

#include "vqmediasdk/chat.h"

namespace zorvi {

// The operation comes before the destructor: the order is part of the
// library's interface.
class ZORVI_EXPORT ChatListener
{
public:
    ChatListener() = default;
    ChatListener(const ChatListener &) = default;
    ChatListener &operator=(const ChatListener &) { return *this; }
    virtual void onChatReceive(const Chat &chat) = 0;
    virtual ~ChatListener();
};

} // namespace zorvi
