#pragma once

#include <QJsonDocument>
#include <QString>

// What the service's answer to a course video offset query says: an array
// whose first element's "offset" is the number of bytes of the file it holds.
struct HeldOffset
{
    enum Status {
        Held,
        NoElement, // not an array, or an empty one
        NoOffset, // the first element is not an object with "offset"
        BadOffset, // "offset" is not a whole number from 0 to 2^53
    };

    Status status = NoElement;
    qint64 offset = -1; // when Held

    static HeldOffset read(const QJsonDocument &data);
};
