/*
 * Builds scripted HTTP answers and plays them on a socket. The factories fill in a value object
 * whose mode picks what sending does: write the bytes and close, reset, or nothing at all.
 * Content-Length and Connection are added while the bytes are made, so they do not belong in the
 * header list.
 */
#include "httpreply.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        // A status not listed still gets a well-formed line: 418 gives "HTTP/1.1 418 Status".
        return "Status";
    }
}

} // namespace

HttpReply HttpReply::json(const QByteArray &body, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    reply.body = body;
    return reply;
}

HttpReply HttpReply::redirect(const QUrl &location, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.headers.append(qMakePair(QByteArray("Location"), location.toEncoded()));
    return reply;
}

HttpReply HttpReply::text(int status, const QByteArray &body)
{
    HttpReply reply = withBody("text/plain; charset=utf-8", body);
    reply.status = status;
    return reply;
}

HttpReply HttpReply::withBody(const QByteArray &contentType, const QByteArray &body)
{
    HttpReply reply;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    reply.body = body;
    return reply;
}

HttpReply HttpReply::noAnswer()
{
    HttpReply reply;
    reply.mode = NoAnswer;
    return reply;
}

HttpReply HttpReply::dropConnection()
{
    HttpReply reply;
    reply.mode = DropConnection;
    return reply;
}

QByteArray HttpReply::toBytes() const
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &header : headers)
        bytes += header.first + ": " + header.second + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    bytes += body;
    return bytes;
}

void HttpReply::sendTo(QTcpSocket *socket) const
{
    if (mode == NoAnswer)
        return;
    // A delayed answer runs after this call has returned, when the reply may be gone and the
    // socket deleted: hence a copy of the one and a guarded pointer to the other.
    QPointer<QTcpSocket> target(socket);
    const HttpReply reply = *this;
    auto send = [target, reply] {
        if (!target || target->state() != QAbstractSocket::ConnectedState)
            return;
        if (reply.mode == DropConnection) {
            target->abort();
            return;
        }
        target->write(reply.toBytes());
        // Closes only after the written bytes have gone out; abort() here would discard them.
        target->disconnectFromHost();
    };
    // With the socket as context, the timer's call is dropped if the socket is destroyed first.
    // Without a delay the answer is written before this returns.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, socket, send);
    else
        send();
}
