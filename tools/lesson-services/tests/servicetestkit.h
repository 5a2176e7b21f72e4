#pragma once

#include "http/nyhttpparams.h"
#include "lessonservices.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QWebSocket>

#include <memory>

// What a test of the lesson services sees as a client: signed requests
// through the client's own HTTP layer, and links to the relays.

// Starts the services on dataDir and writes their addresses into the
// client's settings file; null, with the reason, when they do not start.
std::unique_ptr<LessonServices> startForClient(const QString &dataDir, QString *error);

struct ServiceAnswer
{
    bool ok = false;
    int code = -1;
    QString error;
    QJsonDocument document;
};

enum class RequestForm { Get, Json, Form };

// One signed request through TavroHttp, as the client sends it; waits for
// its one answer.
ServiceAnswer askService(const QString &url, RequestForm form, const nyHttpParams &params = {}, int timeoutMs = 10000);

// The value at a path such as "list/0/id" as text: a text as it is, a whole
// number in decimal, true/false, "null"; "<missing>" when there is none.
QString textAt(const QJsonValue &root, const QString &path);
QString textAt(const QJsonDocument &document, const QString &path);

// A websocket link to a relay that keeps every message it receives.
class RelayLink : public QObject
{
    Q_OBJECT
public:
    explicit RelayLink(const QString &url, QObject *parent = nullptr);

    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QString &op, QJsonObject members = {});
    void sendText(const QString &text) { m_socket.sendTextMessage(text); }
    void sendBinary(const QByteArray &bytes) { m_socket.sendBinaryMessage(bytes); }

    // The next message of this op not taken yet; waits for it, and gives an
    // empty object when none comes in time.
    QJsonObject next(const QString &op, int timeoutMs = 10000);
    // Every message received so far, in order.
    QList<QJsonObject> messages() const { return m_messages; }
    QList<QByteArray> frames() const { return m_frames; }
    bool waitForFrames(int count, int timeoutMs = 10000);
    bool waitForClose(int timeoutMs = 10000);
    QWebSocket &socket() { return m_socket; }

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_messages;
    QList<QByteArray> m_frames;
    QHash<QString, int> m_taken; // per op, how many were handed out
};

// Sends bytes as they are to the port on 127.0.0.1 and gives the whole answer
// (until the server closes the connection).
QByteArray rawHttp(quint16 port, const QByteArray &request);

// A websocket client spoken by hand over TCP, for what a well-behaved client
// never does: announce a frame longer than it sends, or stop reading.
class RawWebSocket
{
public:
    // Connects and shakes hands for `path`; false when the upgrade failed.
    bool open(quint16 port, const QString &path);
    // One masked frame of `opcode` (1 text, 2 binary) holding `payload`.
    bool sendFrame(quint8 opcode, const QByteArray &payload);
    // Only the header of a masked frame announcing `length` bytes.
    bool sendHeader(quint8 opcode, quint64 length);
    bool write(const QByteArray &bytes);
    // Reads nothing more: what the server sends piles up on its side.
    void stopReading();
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool waitForClose(int timeoutMs = 10000);

private:
    QTcpSocket m_socket;
};
