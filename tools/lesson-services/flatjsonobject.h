#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

// A JSON object whose members are texts, whole numbers, true, false or null,
// read in place: the relays read every command a client sends, and building
// a QJsonDocument for each cost more than the rest of the relaying. read()
// takes only what it can read exactly as QJsonDocument::fromJson does and
// leaves everything else to it (nested values, fractions and large numbers,
// names with escapes, a name given twice, characters outside the common
// ones): false then says "not read here", not "not JSON".
class FlatJsonObject
{
public:
    static constexpr int kMaxMembers = 8;

    // On false the object is empty.
    bool read(const QString &text);

    int size() const { return m_count; }
    QStringView name(int index) const;
    // Undefined when absent.
    QJsonValue value(QStringView name) const;
    // False when absent or not a text.
    bool text(QStringView name, QString *value) const;

private:
    enum class Kind { Text, EscapedText, Number, True, False, Null };
    struct Member
    {
        int nameAt;
        int nameSize;
        Kind kind;
        int valueAt; // a text's characters between its quotes
        int valueSize;
        qint64 number;
    };

    bool readMembers();
    const Member *find(QStringView name) const;
    QString textOf(const Member &member) const;

    QString m_text; // shared with the caller's, not copied
    Member m_members[kMaxMembers];
    int m_count = 0;
};
