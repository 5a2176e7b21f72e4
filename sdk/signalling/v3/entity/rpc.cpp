/*
 * Keeps the fields of a remote call in an RpcPrivate beside the User base. The user half is copied
 * even by a move, while the private part is cloned by a copy and handed over by a move. Setters
 * store values as given, with no range checks and no effect on other fields.
 */
#include "vqmediasdk/rpc.h"

#include "v3/entity/privatecopy.h"
#include "v3/entity/rpcprivate.h"

namespace zorvi {

Rpc::Rpc()
    : d(std::make_unique<RpcPrivate>())
{ }

Rpc::Rpc(const User &user)
    : User(user)
    , d(std::make_unique<RpcPrivate>())
{ }

// The parameter has a name and so counts as an lvalue here: the user is copied, and the call
// fields start empty or 0.
Rpc::Rpc(User &&user)
    : User(user)
    , d(std::make_unique<RpcPrivate>())
{ }

Rpc::Rpc(const Rpc &other)
    : User(other)
    , d(clonePrivate(other.d))
{ }

// Casting to const User & selects the base's copy constructor, which leaves other with its user
// data after the move.
Rpc::Rpc(Rpc &&other) noexcept
    : User(static_cast<const User &>(other))
    , d(std::move(other.d))
{ }

Rpc::~Rpc() = default;

Rpc &Rpc::operator=(const Rpc &other)
{
    if (this != &other) {
        User::operator=(other);
        assignPrivate(d, other.d);
    }
    return *this;
}

Rpc &Rpc::operator=(Rpc &&other) noexcept
{
    if (this != &other) {
        User::operator=(static_cast<const User &>(other));
        d = std::move(other.d);
    }
    return *this;
}

// Replaces the user half alone; message, delay and the other call fields are kept.
Rpc &Rpc::operator=(const User &user)
{
    User::operator=(user);
    return *this;
}

Rpc &Rpc::operator=(User &&user)
{
    User::operator=(static_cast<const User &>(user));
    return *this;
}

std::string Rpc::getSend_session_id() const
{
    return d->send_session_id;
}
void Rpc::setSend_session_id(const std::string &value)
{
    d->send_session_id = value;
}
std::string Rpc::getReceive_session_id() const
{
    return d->receive_session_id;
}
void Rpc::setReceive_session_id(const std::string &value)
{
    d->receive_session_id = value;
}
std::string Rpc::getMessage() const
{
    return d->message;
}
void Rpc::setMessage(const std::string &value)
{
    d->message = value;
}
int64_t Rpc::getAdd_time() const
{
    return d->add_time;
}
void Rpc::setAdd_time(int64_t value)
{
    d->add_time = value;
}
int64_t Rpc::getType() const
{
    return d->type;
}
void Rpc::setType(int64_t value)
{
    d->type = value;
}
int Rpc::getDelay() const
{
    return d->delay;
}
void Rpc::setDelay(int value)
{
    d->delay = value;
}
int Rpc::getSend_type() const
{
    return d->send_type;
}
void Rpc::setSend_type(int value)
{
    d->send_type = value;
}

} // namespace zorvi
