#pragma once

#include <QByteArray>
#include <QList>

// One part of a multipart/form-data body.
struct FormPart
{
    QByteArray name;
    QByteArray fileName;
    bool isFile = false; // the part named a file name (a file or bytes part)
    QByteArray body;
};

// The parameters of a header value such as
// `form-data; name="a"; filename="b"` or `multipart/form-data; boundary=x`,
// quoted or not; the first, bare item is left out. Names are lower-cased.
QList<QPair<QByteArray, QByteArray>> headerParameters(const QByteArray &value);

// Splits a form-data body along the boundary its Content-Type names. False,
// with parts untouched, when the type is not form-data with a boundary or
// the body does not follow it (a missing closing delimiter included).
bool readFormData(const QByteArray &contentType, const QByteArray &body, QList<FormPart> *parts);
