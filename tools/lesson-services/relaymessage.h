#pragma once

#include "flatjsonobject.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The control messages of the relays: one JSON object per text message,
// named by its "op" member.
class RelayMessage
{
public:
    // False with a reason when the text is not a JSON object with a text "op".
    static bool read(const QString &text, RelayMessage *message, QString *error);
    // The compact JSON text of {"op": op, ...members}.
    static QString make(const QString &op, QJsonObject members = {});
    // The two texts the signalling relay makes for every command, the same
    // as make() gives, made without a QJsonObject: a member's copy
    // {"op": "message", channel, account, uid, text} and the sender's
    // acknowledgement {"op": "sent", id}.
    static QString channelMessage(const QString &channel, const QString &account, quint32 uid, const QString &text);
    static QString sent(const QJsonValue &id);

    QString op() const { return m_op; }
    // Members of a given type; false when absent or of another type.
    bool text(const QString &name, QString *value) const;
    // A whole number from 0 to 2^32 - 1.
    bool uint32(const QString &name, quint32 *value) const;
    QJsonValue value(const QString &name) const;

private:
    QString m_op;
    // Most messages are read flat; m_object holds the others.
    bool m_isFlat = false;
    FlatJsonObject m_flat;
    QJsonObject m_object;
};
