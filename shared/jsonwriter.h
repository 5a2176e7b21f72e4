#pragma once

#include <QString>
#include <QVariantMap>

// Collects key/value pairs and writes them as one compact JSON object, keys in
// ascending order whatever the order of insertion. Inserting a key again
// replaces its value.
class JsonWriter
{
public:
    void insertInt(const QString &key, int value);
    void insertString(const QString &key, const QString &value);
    void insertBool(const QString &key, bool value);
    void insertMap(const QString &key, const QVariantMap &value);
    void clear();

    // An empty writer gives "{}".
    QString toJsonString() const;

private:
    QVariantMap m_map;
};
