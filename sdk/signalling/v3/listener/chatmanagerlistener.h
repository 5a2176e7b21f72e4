#pragma once

#include "vqmediasdk/chat.h"

#include <list>
#include <string>

namespace zorvi {

class ChatListener;
class ReceiptListener;

// The chat manager's calls (the facade and the user manager use them).
// Managers' interfaces keep their operations in declaration order.
class ChatManagerListener
{
public:
    virtual ~ChatManagerListener() = default;
    virtual std::list<Chat> getChatList() = 0;
    virtual void clearChatList() = 0;
    virtual void sendBroadcastChat(const std::string &message, ReceiptListener *listener) = 0;
    virtual void sendBroadcastChat(const std::string &message) = 0;
    virtual void sendUnicastChat(const std::string &message, const std::string &receiver, ReceiptListener *listener)
        = 0;
    virtual void sendUnicastChat(const std::string &message, const std::string &receiver) = 0;
    virtual void addListener(ChatListener *) { }
    virtual void removeListener(ChatListener *) { }
    virtual void clearListeners() { }
};

} // namespace zorvi
