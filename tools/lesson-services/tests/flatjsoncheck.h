#pragma once

#include "flatjsonobject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

// Whether FlatJsonObject reads text as QJsonDocument does, as the relays
// give it (UTF-8 from the socket): false when it reads the text but finds
// other members or values, or of another type (a whole number kept as a
// double, say). *readFlat says whether it read the text at all.
inline bool flatReadsAsJsonDocument(const QString &text, bool *readFlat)
{
    FlatJsonObject flat;
    *readFlat = flat.read(text);
    if (!*readFlat)
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject object = document.object();
    if (!document.isObject() || object.size() != flat.size())
        return false;
    for (int i = 0; i < flat.size(); ++i) {
        const QJsonValue expected = object.value(flat.name(i));
        const QJsonValue read = flat.value(flat.name(i));
        if (read != expected || read.toVariant().userType() != expected.toVariant().userType())
            return false;
        QString readText;
        if (flat.text(flat.name(i), &readText) != expected.isString() || readText != expected.toString())
            return false;
    }
    return true;
}
