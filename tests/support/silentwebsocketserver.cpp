/*
 * Speaks the server side of the websocket protocol by hand over plain TCP sockets, driven by their
 * signals on the event loop. A new connection goes to adopt(), which replaces the current client,
 * or onto a waiting list while the server is held. The current client's bytes gather in m_buffer,
 * where readClient() first answers the handshake and then lets takeFrame() cut off one whole frame
 * at a time.
 */
#include "silentwebsocketserver.h"

#include <QCryptographicHash>
#include <QtEndian>

SilentWebSocketServer::SilentWebSocketServer(QObject *parent)
    : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    m_port = m_server.serverPort();
    connect(&m_server, &QTcpServer::newConnection, this, &SilentWebSocketServer::onNewConnection);
}

void SilentWebSocketServer::onNewConnection()
{
    // One signal may stand for several pending connections, so all are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, &SilentWebSocketServer::onReadyRead);
        // Once the socket is deleted, the QPointers to it turn null, which is why the other
        // methods test them before use.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_held)
            m_heldConnections.append(socket);
        else
            adopt(socket);
    }
}

void SilentWebSocketServer::adopt(QTcpSocket *socket)
{
    dropClient();
    m_client = socket;
    // Leftover bytes of the previous client must not be parsed as the new one's handshake.
    m_buffer.clear();
    m_upgraded = false;
}

void SilentWebSocketServer::hold()
{
    m_held = true;
}

void SilentWebSocketServer::release()
{
    m_held = false;
    QTcpSocket *newest = nullptr;
    // The list runs oldest first, so the last socket still connected is the newest.
    for (const QPointer<QTcpSocket> &socket : qAsConst(m_heldConnections)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            newest = socket;
    }
    for (const QPointer<QTcpSocket> &socket : qAsConst(m_heldConnections)) {
        if (socket && socket != newest)
            socket->abort();
    }
    m_heldConnections.clear();
    if (newest)
        adopt(newest);
    // Signals for bytes that came during the hold were ignored and need not come again, so those
    // bytes are read here. This also serves a client adopted before the hold when no newer one is
    // left.
    if (m_client)
        readClient();
}

QList<QByteArray> SilentWebSocketServer::binaryMessages(int connection) const
{
    QList<QByteArray> messages;
    for (const auto &entry : m_binary) {
        if (entry.first == connection)
            messages.append(entry.second);
    }
    return messages;
}

void SilentWebSocketServer::stop()
{
    // Read before close(), after which the server no longer reports a port; resume() needs it.
    m_port = m_server.serverPort();
    m_server.close();
    dropClient();
}

bool SilentWebSocketServer::resume()
{
    return m_server.listen(QHostAddress::LocalHost, m_port);
}

void SilentWebSocketServer::dropClient()
{
    if (m_client)
        m_client->abort();
}

void SilentWebSocketServer::onReadyRead()
{
    // Sockets that are held or already replaced emit this signal too, and their bytes must not
    // enter m_buffer.
    if (!m_held && sender() == m_client)
        readClient();
}

void SilentWebSocketServer::readClient()
{
    QTcpSocket *socket = m_client;
    m_buffer += socket->readAll();
    if (!m_upgraded) {
        // The request may arrive in pieces; what has come stays in m_buffer until the blank line
        // ends it.
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        QByteArray key;
        for (const QByteArray &line : m_buffer.left(end).split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        // Anything after the blank line is already frame data and stays for takeFrame().
        m_buffer.remove(0, end + 4);
        const QByteArray accept
            = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                  .toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: "
                      + accept + "\r\n\r\n");
        m_upgraded = true;
    }
    while (takeFrame()) { }
}

// Client frames are masked and, at the sizes used here, never fragmented.
bool SilentWebSocketServer::takeFrame()
{
    // False means the frame is still incomplete: nothing has been removed, so the next read tries
    // again from its first byte.
    if (m_buffer.size() < 2)
        return false;
    const auto *in = reinterpret_cast<const uchar *>(m_buffer.constData());
    const quint8 opcode = in[0] & 0x0F;
    // Lengths up to 125 stand here directly; 126 and 127 announce a two-byte or eight-byte length.
    // A masked payload of 300 bytes has 126, then 0x01 0x2C: the mask starts at 4, the header is 8
    // bytes and the whole frame 308.
    quint64 length = in[1] & 0x7F;
    int header = 2;
    if (length == 126) {
        if (m_buffer.size() < 4)
            return false;
        length = qFromBigEndian<quint16>(in + 2);
        header = 4;
    } else if (length == 127) {
        if (m_buffer.size() < 10)
            return false;
        length = qFromBigEndian<quint64>(in + 2);
        header = 10;
    }
    const bool masked = in[1] & 0x80;
    const int maskAt = header;
    if (masked)
        header += 4;
    if (quint64(m_buffer.size()) < header + length)
        return false;
    QByteArray payload = m_buffer.mid(header, int(length));
    if (masked) {
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ in[maskAt + i % 4]);
    }
    // Only now may the buffer change, as the unmasking above still read the mask through a pointer
    // into it.
    m_buffer.remove(0, header + int(length));
    if (opcode == 0x1) {
        emit textReceived(payload);
    } else if (opcode == 0x2) {
        m_binary.append({m_connections, payload});
        emit binaryReceived(payload);
    } else if (opcode == 0x9) {
        ++m_pings;
        if (m_answersPings)
            sendFrame(0xA, payload);
    }
    return true;
}

void SilentWebSocketServer::sendFrame(quint8 opcode, const QByteArray &payload)
{
    // Without a client or during a hold the frame is discarded, not queued for later.
    if (!m_client || m_held)
        return;
    QByteArray frame;
    // The top bit marks the frame as final. No mask bit is set below, as a server sends its frames
    // unmasked.
    frame.append(char(0x80 | opcode));
    if (payload.size() < 126) {
        frame.append(char(payload.size()));
    } else {
        // A payload of 300 bytes gives 126, 0x01, 0x2C.
        frame.append(char(126));
        frame.append(char(payload.size() >> 8));
        frame.append(char(payload.size() & 0xFF));
    }
    m_client->write(frame + payload);
}

void SilentWebSocketServer::sendOversizedFrame(quint64 announcedBytes, qint64 streamBytes)
{
    if (!m_client)
        return;
    QByteArray header(10, '\0');
    header[0] = char(0x82);
    header[1] = char(127);
    qToBigEndian<quint64>(announcedBytes, header.data() + 2);
    m_client->write(header);
    m_streamed = 0;
    m_streamTarget = streamBytes;
    // The unique connection keeps a second call from running streamMore() twice per signal.
    connect(m_client, &QTcpSocket::bytesWritten, this, &SilentWebSocketServer::streamMore, Qt::UniqueConnection);
    streamMore();
}

void SilentWebSocketServer::streamMore()
{
    constexpr qint64 kPieceBytes = 256 * 1024;
    // Only a little waits in our own buffer: what counts is what the client took.
    if (!m_client || m_client->state() != QAbstractSocket::ConnectedState || m_client->bytesToWrite() > kPieceBytes)
        return;
    // With 600 KiB to stream, the pieces are 256, 256 and 88 KiB; then nothing remains and the
    // streaming ends.
    const qint64 piece = qMin(kPieceBytes, m_streamTarget - m_streamed);
    if (piece <= 0)
        return;
    m_client->write(QByteArray(int(piece), '\0'));
    m_streamed += piece;
}

void SilentWebSocketServer::sendText(const QByteArray &utf8)
{
    sendFrame(0x1, utf8);
}

void SilentWebSocketServer::sendBinary(const QByteArray &data)
{
    sendFrame(0x2, data);
}
