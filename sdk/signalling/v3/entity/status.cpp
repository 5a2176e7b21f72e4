/*
 * Holds the four texts of a room status entry in a private part. Each constructor here allocates
 * that part, which is why copying and the accessors use it without a null test.
 */
#include "vqmediasdk/status.h"

namespace zorvi {

struct StatusPrivate
{
    std::string session_id;
    std::string status_id;
    std::string tag;
    std::string status_extend;
};

Status::Status()
    : d(std::make_unique<StatusPrivate>())
{ }

Status::Status(const Status &other)
    : d(std::make_unique<StatusPrivate>(*other.d))
{ }

Status::~Status() = default;

// Copies into the part already owned. No self test is needed, since each text is then assigned to
// itself and stays unchanged.
Status &Status::operator=(const Status &other)
{
    *d = *other.d;
    return *this;
}

std::string Status::getSession_id() const
{
    return d->session_id;
}
void Status::setSession_id(const std::string &value)
{
    d->session_id = value;
}
std::string Status::getStatus_id() const
{
    return d->status_id;
}
void Status::setStatus_id(const std::string &value)
{
    d->status_id = value;
}
std::string Status::getTag() const
{
    return d->tag;
}
void Status::setTag(const std::string &value)
{
    d->tag = value;
}
std::string Status::getStatus_extend() const
{
    return d->status_extend;
}
void Status::setStatus_extend(const std::string &value)
{
    d->status_extend = value;
}

} // namespace zorvi
