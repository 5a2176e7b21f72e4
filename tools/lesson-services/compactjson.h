#pragma once

#include <QLatin1String>
#include <QString>

class QJsonValue;

// The compact JSON text of an object, written member by member exactly as
// QJsonDocument::toJson(Compact) writes it: passing a command on through a
// QJsonObject cost the relay more than the forwarding itself. Members are
// added in the order of their names, the order QJsonDocument writes them in.
class CompactJsonObject
{
public:
    // Room for a text of about reserveChars, so that it is not grown member by member.
    explicit CompactJsonObject(int reserveChars = 0) { m_text.reserve(reserveChars); }

    CompactJsonObject &add(QLatin1String name, const QString &value);
    CompactJsonObject &add(QLatin1String name, qint64 value);
    // Texts and whole numbers only: false, with nothing added, for a value
    // QJsonDocument writes in a form of its own (a fraction, a large number).
    bool add(QLatin1String name, const QJsonValue &value);

    // The whole text; the object is empty again after it.
    QString take();

private:
    void addName(QLatin1String name);

    QString m_text;
};
