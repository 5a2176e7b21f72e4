/*
 * Turns engine result codes into fixed log texts, and passes text copying on to the capture code's
 * helper, so device texts are cut the same way in both.
 */
#include "rtctypes.h"

#include "capturetypes.h"

const char *rtcErrorText(int code)
{
    // The texts are string literals: they stay valid for the whole run and callers must not free
    // them.
    switch (code) {
    case RtcOk:
        return "no error";
    case RtcErrFailed:
        return "failed";
    case RtcErrInvalidArgument:
        return "invalid argument";
    case RtcErrNotReady:
        return "not ready";
    case RtcErrNotSupported:
        return "not supported";
    case RtcErrRefused:
        return "refused";
    case RtcErrBufferTooSmall:
        return "buffer too small";
    case RtcErrNotInitialized:
        return "not initialized";
    case RtcErrNoDevice:
        return "no such device";
    case RtcErrDeviceBusy:
        return "device busy";
    default:
        return "unknown error";
    }
}

void rtcCopyText(const std::string &text, char *buffer, size_t size)
{
    capture::copyDeviceText(text, buffer, size);
}
