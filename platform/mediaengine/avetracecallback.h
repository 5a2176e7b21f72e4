#pragma once

// Trace levels: a filter of n passes the lines of level n and below.
enum AveTraceLevel {
    AveTraceError = 1,
    AveTraceWarning = 2,
    AveTraceInfo = 3,
    AveTraceDetail = 4,
};

// Receives the engine's trace lines, installed with
// AveEngine::AveSetTraceCallback; called on any engine thread.
class AveTraceCallback
{
public:
    // text is length bytes of UTF-8, not zero-terminated; valid only during
    // the call.
    virtual void OnAveTrace(int level, const char *text, int length) = 0;

protected:
    ~AveTraceCallback() = default;
};
