/*
 * Gives the capture code its shared helpers: texts for errors, the meaning of errno values, and
 * the cutting of device texts to fit a buffer.
 */
#include "capturetypes.h"

#include <cerrno>
#include <cstring>

namespace capture {

const char *captureErrorText(CaptureError error)
{
    switch (error) {
    case CaptureError::None:
        return "no error";
    case CaptureError::InvalidArgument:
        return "invalid argument";
    case CaptureError::NoDevice:
        return "no such device";
    case CaptureError::DeviceBusy:
        return "device busy";
    case CaptureError::Unsupported:
        return "device not supported";
    case CaptureError::Failed:
        return "device failed";
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer.
    return "unknown error";
}

CaptureError captureErrorFromErrno(int error)
{
    switch (error) {
    case EBUSY:
        return CaptureError::DeviceBusy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return CaptureError::NoDevice;
    case EINVAL:
        return CaptureError::Unsupported;
    default:
        return CaptureError::Failed;
    }
}

void copyDeviceText(const std::string &text, char *buffer, size_t size)
{
    // Without room for even the terminator, nothing is written.
    if (!buffer || size == 0)
        return;
    size_t length = text.size();
    if (length >= size) {
        // One byte is kept for the terminator. "aé" is three bytes; with size 3 the length drops
        // to 2, then to 1, and only "a" is copied.
        length = size - 1;
        // Back off over continuation bytes (10xxxxxx) to the start of the
        // character that did not fit.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

} // namespace capture
