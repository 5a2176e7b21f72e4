#pragma once

#include "vqmediasdk/zorvi_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zorvi {

struct PkgPrivate;

// An application's room message: a text and a type. A default Pkg has an
// empty message and type 0.
class ZORVI_EXPORT Pkg
{
public:
    Pkg();
    Pkg(const Pkg &other);
    Pkg(Pkg &&other) noexcept;
    ~Pkg();
    Pkg &operator=(const Pkg &other);
    Pkg &operator=(Pkg &&other) noexcept;

    std::string getMessage() const;
    int64_t getType() const;
    void setMessage(const std::string &message);
    void setType(int64_t type);

private:
    std::unique_ptr<PkgPrivate> m_private;
};

} // namespace zorvi
