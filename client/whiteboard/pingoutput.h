#pragma once

#include <QString>

// The round-trip time a ping program printed, in either form: the first
// figure that ends a CR LF line, "12ms\r\n" (the average closing the
// statistics), or iputils' "time=0.045 ms".
struct PingDelayReading
{
    enum Status {
        Delay, // delayMs holds the figure cut to a whole number
        NoFigure, // the output names no time: the host did not answer
        BadFigure, // a time that is no usable number (too large to hold)
    };
    Status status = NoFigure;
    int delayMs = 0;
};

PingDelayReading readPingDelay(const QString &output);
