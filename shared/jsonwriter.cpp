/*
 * Gathers the values as variants in one sorted map and converts them only when the text is asked
 * for, so a writer can be read, extended and read again.
 */
#include "jsonwriter.h"

#include <QJsonDocument>

void JsonWriter::insertInt(const QString &key, int value)
{
    m_map.insert(key, value);
}

void JsonWriter::insertString(const QString &key, const QString &value)
{
    m_map.insert(key, value);
}

void JsonWriter::insertBool(const QString &key, bool value)
{
    m_map.insert(key, value);
}

void JsonWriter::insertMap(const QString &key, const QVariantMap &value)
{
    m_map.insert(key, value);
}

void JsonWriter::clear()
{
    m_map.clear();
}

QString JsonWriter::toJsonString() const
{
    return QString::fromUtf8(QJsonDocument::fromVariant(m_map).toJson(QJsonDocument::Compact));
}
