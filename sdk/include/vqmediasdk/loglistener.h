/*
 * Hands log lines to a host, one Log per call; a subclass must implement onLogReceive to be
 * instantiated.
 */
#pragma once

#include "vqmediasdk/log.h"

namespace zorvi {

class ZORVI_EXPORT LogListener
{
public:
    LogListener() = default;
    LogListener(const LogListener &) = default;
    LogListener &operator=(const LogListener &) { return *this; }
    virtual ~LogListener();
    virtual void onLogReceive(const Log &log) = 0;
};

} // namespace zorvi
