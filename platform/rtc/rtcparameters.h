#pragma once

#include "rtctypes.h"

// Interface 3: engine settings as JSON texts.
class RtcParameters
{
public:
    // A JSON object of settings, such as {"rtc.log_file":"/tmp/a.log"}, of at
    // most kRtcMaxParameterLength bytes. A text that is longer, not an object
    // or gives a setting a value of the wrong type is refused whole; else the
    // settings are taken in turn and the first that fails gives the answer.
    virtual int setParameters(const char *json) = 0;
    // The engine's form of a file path, zero-terminated into out.
    virtual int convertPath(const char *filePath, char *out, size_t outSize) = 0;
    // The caller is done with this handle; the engine owns the object.
    virtual void release() = 0;

protected:
    ~RtcParameters() = default;
};
