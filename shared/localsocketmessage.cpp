/*
 * Converts a link message to and from JSON text, using the same three keys in both directions, so
 * a key changed in one function must change in the other.
 */
#include "localsocketmessage.h"

#include "jsonreader.h"
#include "jsonwriter.h"

LocalSocketMessage LocalSocketMessage::fromString(const QString &text)
{
    JsonReader reader(text);
    LocalSocketMessage message;
    message.index = reader.getInt(QStringLiteral("index"), 0);
    // Kept as the number that arrives; it is not reduced to 0 or 1 here.
    message.needAck = reader.getInt(QStringLiteral("needAck"), 0);
    message.data = reader.getString(QStringLiteral("data"));
    return message;
}

QString LocalSocketMessage::toString() const
{
    JsonWriter writer;
    writer.insertInt(QStringLiteral("index"), index);
    writer.insertInt(QStringLiteral("needAck"), needAck);
    writer.insertString(QStringLiteral("data"), data);
    return writer.toJsonString();
}
