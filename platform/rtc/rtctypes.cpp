#include "rtctypes.h"

#include <cstring>

const char *rtcErrorText(int code)
{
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
    if (!buffer || size == 0)
        return;
    size_t length = text.size();
    if (length >= size) {
        length = size - 1;
        // Back off over continuation bytes (10xxxxxx) to the start of the
        // character that did not fit.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}
