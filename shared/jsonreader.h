#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

// Reads one JSON object text by key. A peer may send a number as a JSON number
// or as a numeric string, so the typed getters convert between the two.
// Every typed getter takes its key out of the object: a second read of the same
// key finds nothing and yields the getter's default.
class JsonReader
{
public:
    // Text that is not JSON, or JSON whose top level is not an object, leaves the
    // reader empty.
    explicit JsonReader(const QString &text);

    bool contains(const QString &key) const;

    QString getString(const QString &key);
    // A missing key, or a value that is neither number nor string, gives the
    // default; a value that does not convert gives 0.
    int getInt(const QString &key, int defaultValue);
    qint64 getLongLong(const QString &key, qint64 defaultValue);
    double getDouble(const QString &key, double defaultValue);
    // Numbers wrap to their low 32 bits, so -1 reads as 4294967295.
    quint32 getUInt(const QString &key);
    // A string in the form "yyyy-MM-dd hh:mm" or a number of seconds since 1970
    // (UTC), in local time; otherwise 0001-01-01 00:00.
    QDateTime getDateTime(const QString &key);
    QVariantList getVariantList(const QString &key);
    // An object as indented JSON; any other value as getString gives it.
    QString getObjectText(const QString &key);
    QVariant getVariant(const QString &key);

    // Every key with its value as text; the object is left unchanged.
    QHash<QString, QString> toStringHash() const;

    static QString valueToString(const QJsonValue &value);

private:
    QJsonValue take(const QString &key);

    QJsonObject m_object;
};
