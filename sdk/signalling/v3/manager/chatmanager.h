#pragma once

#include "http/managerhttp.h"
#include "util/backgroundwork.h"
#include "v3/listener/chatmanagerlistener.h"
#include "v3/listener/secretmanagerlisteners.h"
#include "v3/manager/chatmanagerbase.h"
#include "v3/manager/requestkind.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace zorvi {

class DiagnosticsLog;
class ServerState;
struct ManagerRegistry;

// Sends chats to the room or to one member over HTTP, and delivers the chats
// other members send with their sender's record: a chat whose sender is not
// yet a known member waits until the user manager has fetched the sender.
class ChatManager : public ChatManagerBase,
                    public ChatManagerListener,
                    public SecretChatManagerListener,
                    public GetUserListener
{
public:
    // Registers itself with the user manager for fetched members.
    ChatManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics);
    // Waits for its requests; the product never destroys it.
    ~ChatManager() override;
    ChatManager(const ChatManager &) = delete;
    ChatManager &operator=(const ChatManager &) = delete;

    // The chats delivered after their sender was fetched, in delivery order.
    std::list<Chat> getChatList() override;
    void clearChatList() override;
    // The listener hears once, on a worker, after the request: onSuccess()
    // only when the server accepted the chat. Outside a room nothing is sent
    // and nobody hears.
    void sendBroadcastChat(const std::string &message, ReceiptListener *listener) override;
    void sendBroadcastChat(const std::string &message) override;
    void sendUnicastChat(const std::string &message, const std::string &receiver, ReceiptListener *listener) override;
    void sendUnicastChat(const std::string &message, const std::string &receiver) override;
    void addListener(ChatListener *listener) override;
    void removeListener(ChatListener *listener) override;
    void clearListeners() override;

    void onChatMessage(const ChatPrivate &record) override;
    void onGetUser(const User &user) override;

    void stopWork();

private:
    struct PendingSender
    {
        std::vector<Chat> chats;
        std::chrono::steady_clock::time_point askedAt;
    };

    void send(const RequestKind &kind, Json::Value body, ReceiptListener *listener);
    void request(const RequestKind &kind, const std::string &body, const std::string &token, ReceiptListener *listener);
    void deliver(const Chat &chat);

    ManagerRegistry &m_registry;
    ManagerHttp m_http;
    // Guards the pending chats and the delivered list, and keeps deliveries of
    // fetched senders in order.
    std::mutex m_pendingLock;
    std::map<std::string, PendingSender> m_pending;
    BackgroundWork m_work;
};

} // namespace zorvi
