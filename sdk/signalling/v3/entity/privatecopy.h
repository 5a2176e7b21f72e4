#pragma once

#include <memory>

namespace zorvi {

// Copying of the records' private parts; a moved-from part (null) copies as null.
template<typename T> std::unique_ptr<T> clonePrivate(const std::unique_ptr<T> &from)
{
    return from ? std::make_unique<T>(*from) : nullptr;
}

template<typename T> void assignPrivate(std::unique_ptr<T> &to, const std::unique_ptr<T> &from)
{
    if (!from)
        to.reset();
    else if (to)
        *to = *from;
    else
        to = std::make_unique<T>(*from);
}

} // namespace zorvi
