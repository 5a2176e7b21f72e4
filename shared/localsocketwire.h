#pragma once

#include <QByteArray>
#include <QString>

class QLocalSocket;

// Bytes of the local-socket link: message text as UTF-8 on both ends, no framing.
namespace LocalSocketWire {

QByteArray toWire(const QString &text);
QByteArray messageBytes(int index, bool needAck, const QString &data);
// Decodes up to the first zero byte.
QString fromWire(const QByteArray &bytes);

// Blocks until every queued byte has left; false when time runs out first.
bool waitUntilWritten(QLocalSocket &socket, int timeoutMs);
// Blocks until one whole message has arrived or the peer has closed, and returns
// its bytes; empty when time runs out first or the message grows too large.
QByteArray readMessage(QLocalSocket &socket, int timeoutMs);

} // namespace LocalSocketWire
