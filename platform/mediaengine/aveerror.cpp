/*
 * Maps a result code to a fixed text. The texts are string literals, so the pointer stays valid
 * and is not to be freed, and a code outside the enum gives "unknown error" rather than null.
 */
#include "aveerror.h"

const char *aveErrorText(int code)
{
    switch (code) {
    case AveOk:
        return "no error";
    case AveErrFailed:
        return "failed";
    case AveErrInvalidArgument:
        return "invalid argument";
    case AveErrNotCreated:
        return "engine not created";
    case AveErrUnknownHandle:
        return "unknown handle";
    case AveErrNoDevice:
        return "no such device";
    case AveErrDeviceBusy:
        return "device busy";
    case AveErrConnectFailed:
        return "media server not reached";
    case AveErrWrongState:
        return "wrong state";
    case AveErrFull:
        return "full";
    default:
        return "unknown error";
    }
}
