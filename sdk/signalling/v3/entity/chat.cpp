/*
 * Keeps the four fields of a chat message in a private part on top of the User base. Copying
 * clones both halves, while moving hands over the private part and still copies the User half.
 * Assigning a plain User replaces the base alone.
 */
#include "vqmediasdk/chat.h"

#include "v3/entity/chatprivate.h"
#include "v3/entity/privatecopy.h"

namespace zorvi {

Chat::Chat()
    : d(std::make_unique<ChatPrivate>())
{ }

Chat::Chat(const User &user)
    : User(user)
    , d(std::make_unique<ChatPrivate>())
{ }

// A named rvalue reference is an lvalue, so this copies the user and leaves the caller's object
// intact.
Chat::Chat(User &&user)
    : User(user)
    , d(std::make_unique<ChatPrivate>())
{ }

Chat::Chat(const Chat &other)
    : User(other)
    , d(clonePrivate(other.d))
{ }

// The cast picks User's copy constructor, so other keeps its user data and gives up just its chat
// part.
Chat::Chat(Chat &&other) noexcept
    : User(static_cast<const User &>(other))
    , d(std::move(other.d))
{ }

Chat::~Chat() = default;

Chat &Chat::operator=(const Chat &other)
{
    if (this != &other) {
        User::operator=(other);
        assignPrivate(d, other.d);
    }
    return *this;
}

Chat &Chat::operator=(Chat &&other) noexcept
{
    if (this != &other) {
        User::operator=(static_cast<const User &>(other));
        d = std::move(other.d);
    }
    return *this;
}

// The message, both session ids and the time stay as they were.
Chat &Chat::operator=(const User &user)
{
    User::operator=(user);
    return *this;
}

Chat &Chat::operator=(User &&user)
{
    User::operator=(static_cast<const User &>(user));
    return *this;
}

std::string Chat::getSend_session_id() const
{
    return d->send_session_id;
}
void Chat::setSend_session_id(const std::string &value)
{
    d->send_session_id = value;
}
std::string Chat::getReceive_session_id() const
{
    return d->receive_session_id;
}
void Chat::setReceive_session_id(const std::string &value)
{
    d->receive_session_id = value;
}
std::string Chat::getMessage() const
{
    return d->message;
}
void Chat::setMessage(const std::string &value)
{
    d->message = value;
}
int64_t Chat::getAdd_time() const
{
    return d->add_time;
}
void Chat::setAdd_time(int64_t value)
{
    d->add_time = value;
}

} // namespace zorvi
