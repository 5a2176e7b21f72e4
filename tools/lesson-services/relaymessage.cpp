#include "relaymessage.h"

#include "compactjson.h"

#include <QJsonDocument>

#include <cmath>

bool RelayMessage::read(const QString &text, RelayMessage *message, QString *error)
{
    message->m_isFlat = message->m_flat.read(text);
    if (!message->m_isFlat) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (!document.isObject()) {
            *error = parseError.error != QJsonParseError::NoError
                ? QStringLiteral("not JSON: %1").arg(parseError.errorString())
                : QStringLiteral("not a JSON object");
            return false;
        }
        message->m_object = document.object();
    }
    if (!message->text(QStringLiteral("op"), &message->m_op) || message->m_op.isEmpty()) {
        *error = QStringLiteral("no \"op\" text");
        return false;
    }
    return true;
}

QString RelayMessage::make(const QString &op, QJsonObject members)
{
    members.insert(QStringLiteral("op"), op);
    return QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact));
}

QString RelayMessage::channelMessage(const QString &channel, const QString &account, quint32 uid, const QString &text)
{
    // The names, the quotes and the uid take less than 80 characters; an
    // escaped character takes up to 6.
    return CompactJsonObject(80 + channel.size() + account.size() + text.size() * 6 / 5)
        .add(QLatin1String("account"), account)
        .add(QLatin1String("channel"), channel)
        .add(QLatin1String("op"), QStringLiteral("message"))
        .add(QLatin1String("text"), text)
        .add(QLatin1String("uid"), qint64(uid))
        .take();
}

QString RelayMessage::sent(const QJsonValue &id)
{
    // Room for a short id.
    CompactJsonObject message(48);
    if (!message.add(QLatin1String("id"), id))
        return make(QStringLiteral("sent"), {{QStringLiteral("id"), id}});
    return message.add(QLatin1String("op"), QStringLiteral("sent")).take();
}

bool RelayMessage::text(const QString &name, QString *value) const
{
    if (m_isFlat)
        return m_flat.text(name, value);
    const QJsonValue member = m_object.value(name);
    if (!member.isString())
        return false;
    *value = member.toString();
    return true;
}

QJsonValue RelayMessage::value(const QString &name) const
{
    return m_isFlat ? m_flat.value(name) : m_object.value(name);
}

bool RelayMessage::uint32(const QString &name, quint32 *value) const
{
    const QJsonValue member = this->value(name);
    const double number = member.toDouble(-1);
    if (!member.isDouble() || number < 0 || number > 4294967295.0 || number != std::trunc(number))
        return false;
    *value = quint32(number);
    return true;
}
