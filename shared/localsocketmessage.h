#pragma once

#include <QString>

// The one message of the local-socket link between the client, the updater and
// the recorder: compact JSON {"data":..,"index":..,"needAck":..}, one message per
// connection. With needAck 1 the receiver writes the message back before it
// disconnects, and the echoed index tells the sender what was delivered.
struct LocalSocketMessage
{
    int index = 0;
    int needAck = 0;
    QString data;

    // Never fails: text that does not parse, or lacks a key, gives that field's
    // default. A numeric string is accepted for the numbers.
    static LocalSocketMessage fromString(const QString &text);
    QString toString() const;
};
