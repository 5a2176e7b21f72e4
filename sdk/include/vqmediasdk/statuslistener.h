/*
 * Reports room status entries as they are added, updated or deleted. All three callbacks are pure
 * virtual, so a host's class must implement each one.
 */
#pragma once

#include "vqmediasdk/zorvi_export.h"

namespace zorvi {

class Status;

class ZORVI_EXPORT StatusListener
{
public:
    StatusListener() = default;
    StatusListener(const StatusListener &) = default;
    StatusListener &operator=(const StatusListener &) { return *this; }
    virtual ~StatusListener();
    virtual void onStatusAdd(const Status &status) = 0;
    virtual void onStatusUpdate(const Status &previous, const Status &current) = 0;
    virtual void onStatusDelete(const Status &status) = 0;
};

} // namespace zorvi
