#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

class QTcpSocket;

// One answer of a one-request-per-connection HTTP/1.1 server, in the forms a
// test scripts: an answer (possibly late), no answer at all, or a connection
// reset after the request was read.
struct HttpReply
{
    enum Mode { Answer, NoAnswer, DropConnection };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    Mode mode = Answer;

    static HttpReply json(const QByteArray &body, int status = 200);
    static HttpReply redirect(const QUrl &location, int status = 302);
    // A short text/plain answer, for errors.
    static HttpReply text(int status, const QByteArray &body);
    static HttpReply withBody(const QByteArray &contentType, const QByteArray &body);
    // Reads the request, then keeps the connection open without a word.
    static HttpReply noAnswer();
    // Reads the request, then resets the connection.
    static HttpReply dropConnection();

    HttpReply &withDelay(int ms)
    {
        delayMs = ms;
        return *this;
    }

    // Status line, headers, Content-Length, "Connection: close" and body.
    QByteArray toBytes() const;
    // Answers on the socket as the mode and delay say and then closes it. A
    // socket that is gone by the time the answer is due is left alone.
    void sendTo(QTcpSocket *socket) const;
};
