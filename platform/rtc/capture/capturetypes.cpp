#include "capturetypes.h"

#include <cerrno>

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

} // namespace capture
