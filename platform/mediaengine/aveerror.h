#pragma once

// What the media engine's calls answer: 0 for success, one of these negative
// codes for failure. Callers that add up a sequence of results only need the
// sign.
enum AveError {
    AveOk = 0,
    AveErrFailed = -1, // the system refused for another reason
    AveErrInvalidArgument = -2, // a null output, a size, index, address or text that cannot be used
    AveErrNotCreated = -3, // AveCreate has not run
    AveErrUnknownHandle = -4, // no stream or device of that handle (any more)
    AveErrNoDevice = -5, // no device at that index
    AveErrDeviceBusy = -6, // another process holds the device
    AveErrConnectFailed = -7, // the media server did not answer in time or refused
    AveErrWrongState = -8, // the stream is not in a state for this call
    AveErrFull = -9, // the engine holds as much as it takes; try again later
};

// A short English text for logs.
const char *aveErrorText(int code);
