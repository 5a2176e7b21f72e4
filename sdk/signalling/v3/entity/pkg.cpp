/*
 * Keeps a message and its type in a heap record owned by one Pkg. The defaulted moves pass that
 * record on and leave a null pointer behind, so the accessors test the pointer before using it.
 */
#include "vqmediasdk/pkg.h"

#include "v3/entity/privatecopy.h"

namespace zorvi {

struct PkgPrivate
{
    std::string message;
    int64_t type = 0;
};

Pkg::Pkg()
    : m_private(std::make_unique<PkgPrivate>())
{ }

Pkg::Pkg(const Pkg &other)
    : m_private(clonePrivate(other.m_private))
{ }

Pkg::Pkg(Pkg &&other) noexcept = default;
// Must be defined where PkgPrivate is complete, because the unique pointer deletes it.
Pkg::~Pkg() = default;

Pkg &Pkg::operator=(const Pkg &other)
{
    if (this != &other)
        assignPrivate(m_private, other.m_private);
    return *this;
}

Pkg &Pkg::operator=(Pkg &&other) noexcept = default;

// A moved-from record reads as empty and takes values again.
std::string Pkg::getMessage() const
{
    return m_private ? m_private->message : std::string();
}

int64_t Pkg::getType() const
{
    return m_private ? m_private->type : 0;
}

void Pkg::setMessage(const std::string &message)
{
    // A new record has type 0; the type that was moved away does not come back.
    if (!m_private)
        m_private = std::make_unique<PkgPrivate>();
    m_private->message = message;
}

void Pkg::setType(int64_t type)
{
    if (!m_private)
        m_private = std::make_unique<PkgPrivate>();
    m_private->type = type;
}

} // namespace zorvi
