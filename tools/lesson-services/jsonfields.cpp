/*
 * Looks up members of a JSON object and gives back a value even where a check fails, so a caller
 * can read several in a row and test the shared error text once at the end.
 */
#include "jsonfields.h"

#include "storednames.h"

#include <cmath>

JsonFields::JsonFields(const QJsonObject &object, const QString &where, QString *error)
    : m_object(object)
    , m_where(where)
    , m_error(error)
{ }

QString JsonFields::text(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isString())
        fail(key, QStringLiteral("a text"));
    return value.toString();
}

QString JsonFields::id(const QString &key)
{
    const QString value = text(key);
    if (m_error->isEmpty() && !isPlainName(value))
        fail(key, QStringLiteral("a plain name"));
    return value;
}

qint64 JsonFields::number(const QString &key, qint64 min, qint64 max)
{
    const QJsonValue value = m_object.value(key);
    const double number = value.toDouble(std::nan(""));
    // NaN stands in for a value that is no number, and 2.5 fails as it differs from its trunc, 2.
    // The bounds are compared as doubles, so they are exact only up to 2^53.
    if (!value.isDouble() || number != std::trunc(number) || number < double(min) || number > double(max)) {
        fail(key, QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
        return min;
    }
    return qint64(number);
}

bool JsonFields::flag(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isBool())
        fail(key, QStringLiteral("true or false"));
    return value.toBool();
}

void JsonFields::fail(const QString &key, const QString &what)
{
    if (m_error->isEmpty())
        *m_error = QStringLiteral("%1: \"%2\" must be %3").arg(m_where, key, what);
}
