/*
 * Posts chats as JSON over HTTP and hands incoming chats to the listeners. The broadcast and
 * unicast forms build a body and meet in send(), which checks for a joined room, adds the session
 * token and queues request() on the HTTP thread pool. An incoming chat goes out at once when its
 * sender is a known member; otherwise it waits in m_pending until onGetUser() brings the sender.
 * m_pendingLock guards the waiting chats and the delivered list.
 */
#include "v3/manager/chatmanager.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/sdkjson.h"
#include "util/threadpool.h"
#include "v3/listener/usermanagerlistener.h"
#include "v3/manager/replycheck.h"

#include "vqmediasdk/receiptlistener.h"

namespace zorvi {

namespace {

const char *const chatmanagerLog = "chatmanager";

// send() captures a kind by reference for the pool, so a kind must outlive each queued request;
// these constants at namespace scope do.
const RequestKind chatBroadcast {"zorvi::ChatManager::sendBroadcastChat", "room/chat/broadcast.do", 1006,
                                 "ChatManager:The broadcast message was successful",
                                 "ChatManager:The broadcast message failed"};
const RequestKind chatUnicast {"zorvi::ChatManager::sendUnicastChat", "room/chat/unicast.do", 1005,
                               "ChatManager:Sends a message success to the specified user",
                               "ChatManager:Sends a message failure to the specified user"};

} // namespace

ChatManager::ChatManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics)
    : m_registry(registry)
    , m_http(registry, servers, diagnostics)
{
    // Registration is tried only here, so the user manager has to be in the registry before this
    // object is built; otherwise fetched members would not reach onGetUser() through it.
    if (UserManagerListener *users = m_registry.userCalls)
        users->addGetUserListener(this);
}

ChatManager::~ChatManager()
{
    // Queued requests capture this object, so they have to end before its members are destroyed.
    stopWork();
}

void ChatManager::stopWork()
{
    m_work.stopAndWait();
}

std::list<Chat> ChatManager::getChatList()
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    return m_records;
}

void ChatManager::clearChatList()
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    // Chats still waiting in m_pending are untouched and join the list later, once their sender is
    // fetched.
    m_records.clear();
}

void ChatManager::sendBroadcastChat(const std::string &message, ReceiptListener *listener)
{
    Json::Value body(Json::objectValue);
    body["message"] = message;
    send(chatBroadcast, std::move(body), listener);
}

void ChatManager::sendBroadcastChat(const std::string &message)
{
    sendBroadcastChat(message, nullptr);
}

void ChatManager::sendUnicastChat(const std::string &message, const std::string &receiver, ReceiptListener *listener)
{
    Json::Value body(Json::objectValue);
    body["message"] = message;
    body["to_session_id"] = receiver;
    send(chatUnicast, std::move(body), listener);
}

void ChatManager::sendUnicastChat(const std::string &message, const std::string &receiver)
{
    sendUnicastChat(message, receiver, nullptr);
}

void ChatManager::send(const RequestKind &kind, Json::Value body, ReceiptListener *listener)
{
    UserManagerListener *users = m_registry.userCalls;
    if (!users || !users->isJoined()) {
        logLine(chatmanagerLog, __LINE__, kind.function, "ChatManager:Please login to the room first");
        return;
    }
    // The token is read once, so the one in the body and the one handed to replyRefused() are the
    // same even if the session changes while the task is queued.
    const std::string token = m_http.sessionToken();
    body["session_token"] = token;
    getHttpThreadPool()->post(m_work.track(
        [this, &kind, text = jsonToText(body), token, listener] { request(kind, text, token, listener); }));
}

// A chat is sent when the transfer completed and the server accepted it.
void ChatManager::request(const RequestKind &kind, const std::string &body, const std::string &token,
                          ReceiptListener *listener)
{
    const HttpResult result = m_http.post(m_http.url(kind.path), body);
    if (result.ok && ReplyCheck(result.body) == 0) {
        if (listener) {
            listener->onSuccess();
            logLine(chatmanagerLog, __LINE__, kind.function, kind.successText);
        }
        return;
    }
    if (result.ok)
        m_http.replyRefused(kind.errorType, body, result, token);
    else
        m_http.transferFailed(kind.errorType, body, result);
    if (listener) {
        listener->onError();
        logLine(chatmanagerLog, __LINE__, kind.function, kind.failureText);
    }
}

void ChatManager::addListener(ChatListener *listener)
{
    ChatManagerBase::addListener(listener);
}

void ChatManager::removeListener(ChatListener *listener)
{
    ChatManagerBase::removeListener(listener);
}

void ChatManager::clearListeners()
{
    ChatManagerBase::clearListeners();
}

void ChatManager::deliver(const Chat &chat)
{
    notify([&chat](ChatListener *listener) { listener->onChatReceive(chat); });
}

void ChatManager::onChatMessage(const ChatPrivate &record)
{
    Chat chat;
    chat.setAdd_time(record.add_time);
    chat.setMessage(record.message);
    chat.setSend_session_id(record.send_session_id);
    chat.setReceive_session_id(record.receive_session_id);
    const std::string &sender = record.send_session_id;
    UserManagerListener *users = m_registry.userCalls;
    // Looked for under the lock the sender's arrival takes too, so a sender
    // that arrives meanwhile finds the chat waiting.
    std::unique_lock<std::mutex> guard(m_pendingLock);
    if (users && users->hasUser(sender)) {
        guard.unlock();
        chat = users->getUser(sender);
        deliver(chat);
        return;
    }

    const auto now = std::chrono::steady_clock::now();
    const SdkConfig &config = sdkConfig();
    const auto found = m_pending.find(sender);
    if (found == m_pending.end()) {
        // The first chat of an unknown sender opens the entry and asks for the member; later ones
        // join the queue, so a burst does not cause a request per chat.
        m_pending[sender] = {{std::move(chat)}, now};
        if (users)
            users->getNetUser(sender);
        return;
    }
    PendingSender &waiting = found->second;
    waiting.chats.push_back(std::move(chat));
    // With a limit of 3, a fourth waiting chat makes the size 4, and the one at the front, the
    // oldest, is erased.
    if (int(waiting.chats.size()) > config.chatPendingLimit) {
        waiting.chats.erase(waiting.chats.begin());
        logLine(chatmanagerLog, __LINE__, "zorvi::ChatManager::onChatMessage",
                "ChatManager:too many chats wait for their sender, the oldest is dropped:" + sender);
    }
    // A sender the user manager never answered for is asked for again.
    if (users && now - waiting.askedAt >= std::chrono::milliseconds(config.chatSenderRetryMs)) {
        // Only a new chat triggers this check, there is no timer. With a retry time of 5000 ms and
        // chats at 0, 2 and 6 s, the sender is asked for at 0 and 6 s.
        waiting.askedAt = now;
        users->getNetUser(sender);
    }
}

void ChatManager::onGetUser(const User &user)
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    const auto found = m_pending.find(user.getSession_id());
    if (found == m_pending.end())
        return;
    // The chats are moved out and the entry erased before delivery, so a second answer for the
    // same member finds nothing and delivers nothing twice.
    std::vector<Chat> chats = std::move(found->second.chats);
    m_pending.erase(found);
    for (Chat &chat : chats) {
        chat = user;
        m_records.push_back(chat);
        deliver(chat);
    }
}

} // namespace zorvi
