/*
 * Lets a host receive room messages by deriving from a class and registering the object through
 * VqSignalSdk::addPkgListener.
 */
#pragma once

#include "vqmediasdk/zorvi_export.h"

namespace zorvi {

class Pkg;

class ZORVI_EXPORT PkgListener
{
public:
    PkgListener() = default;
    PkgListener(const PkgListener &) = default;
    PkgListener &operator=(const PkgListener &) { return *this; }
    virtual ~PkgListener();
    virtual void onPkgReceive(const Pkg &pkg);
};

} // namespace zorvi
