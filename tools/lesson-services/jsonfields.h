#pragma once

#include <QJsonObject>
#include <QString>

// Reads the members of one JSON object, each checked for its type and range,
// and remembers the first fault in the error text it was given (where names
// the object in that text). A member that fails reads as a harmless value.
class JsonFields
{
public:
    JsonFields(const QJsonObject &object, const QString &where, QString *error);

    QString text(const QString &key);
    // A text that is a plain name (no separator, no "..").
    QString id(const QString &key);
    qint64 number(const QString &key, qint64 min, qint64 max);
    bool flag(const QString &key);

    bool ok() const { return m_error->isEmpty(); }
    void fail(const QString &key, const QString &what);

private:
    QJsonObject m_object;
    QString m_where;
    QString *m_error;
};
