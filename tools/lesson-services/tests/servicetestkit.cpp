#include "servicetestkit.h"

#include "http/tavrohttp.h"
#include "session/apppaths.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

std::unique_ptr<LessonServices> startForClient(const QString &dataDir, QString *error)
{
    LessonServices::Options options;
    options.dataDir = dataDir;
    auto services = std::make_unique<LessonServices>(options);
    if (!services->start(error) || !services->writeClientSettings(userSettingsFile(), error))
        return nullptr;
    return services;
}

ServiceAnswer askService(const QString &url, RequestForm form, const nyHttpParams &params, int timeoutMs)
{
    TavroHttp api;
    nyReply *reply = nullptr;
    switch (form) {
    case RequestForm::Get:
        reply = api.getWithParams(url, params);
        break;
    case RequestForm::Json:
        reply = api.postJson(url, params);
        break;
    case RequestForm::Form:
        reply = api.postMultipart(url, params);
        break;
    }
    QSignalSpy finished(reply, &nyReply::finished);
    ServiceAnswer answer;
    if (!finished.wait(timeoutMs)) {
        answer.error = QStringLiteral("no answer");
        return answer;
    }
    const QList<QVariant> result = finished.takeFirst();
    answer.ok = result.at(0).toBool();
    answer.code = result.at(1).toInt();
    answer.error = result.at(2).toString();
    answer.document = result.at(3).value<QJsonDocument>();
    return answer;
}

QString textAt(const QJsonValue &root, const QString &path)
{
    QJsonValue value = root;
    for (const QString &step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        bool isIndex = false;
        const int index = step.toInt(&isIndex);
        if (isIndex && value.isArray() && index < value.toArray().size())
            value = value.toArray().at(index);
        else if (value.isObject() && value.toObject().contains(step))
            value = value.toObject().value(step);
        else
            return QStringLiteral("<missing>");
    }
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'f', 0);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8(
            QJsonDocument(value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                .toJson(QJsonDocument::Compact));
    }
}

QString textAt(const QJsonDocument &document, const QString &path)
{
    return textAt(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), path);
}

RelayLink::RelayLink(const QString &url, QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { m_messages.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray &frame) { m_frames.append(frame); });
    QSignalSpy connected(&m_socket, &QWebSocket::connected);
    m_socket.open(QUrl(url));
    connected.wait(10000);
}

void RelayLink::send(const QString &op, QJsonObject members)
{
    members.insert(QStringLiteral("op"), op);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)));
}

QJsonObject RelayLink::next(const QString &op, int timeoutMs)
{
    const auto find = [this, &op]() -> int {
        int seen = 0;
        for (int i = 0; i < m_messages.size(); ++i) {
            if (m_messages[i].value(QStringLiteral("op")).toString() == op && seen++ == m_taken.value(op))
                return i;
        }
        return -1;
    };
    if (!QTest::qWaitFor([&] { return find() >= 0; }, timeoutMs))
        return {};
    const int at = find();
    if (at < 0)
        return {};
    ++m_taken[op];
    return m_messages[at];
}

bool RelayLink::waitForFrames(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_frames.size() >= count; }, timeoutMs);
}

bool RelayLink::waitForClose(int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

QByteArray rawHttp(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    QByteArray answer;
    const bool closed = QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    return closed ? answer + socket.readAll() : QByteArray();
}

bool RawWebSocket::open(quint16 port, const QString &path)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    if (!m_socket.waitForConnected(10000))
        return false;
    m_socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                   + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray answer;
    // The services run on this thread: wait with its event loop turning.
    const bool answered = QTest::qWaitFor(
        [&] {
            answer += m_socket.readAll();
            return answer.contains("\r\n\r\n") || !isOpen();
        },
        10000);
    return answered && answer.startsWith("HTTP/1.1 101");
}

bool RawWebSocket::sendHeader(quint8 opcode, quint64 length)
{
    QByteArray header;
    header.append(char(0x80 | opcode));
    if (length < 126) {
        header.append(char(0x80 | length));
    } else if (length < 65536) {
        header.append(char(0x80 | 126));
        header.append(char(length >> 8)).append(char(length & 0xFF));
    } else {
        header.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            header.append(char((length >> shift) & 0xFF));
    }
    // A zero mask leaves the payload as it is.
    header.append(4, '\0');
    return write(header);
}

bool RawWebSocket::sendFrame(quint8 opcode, const QByteArray &payload)
{
    return sendHeader(opcode, quint64(payload.size())) && write(payload);
}

bool RawWebSocket::write(const QByteArray &bytes)
{
    return m_socket.write(bytes) == bytes.size();
}

void RawWebSocket::stopReading()
{
    m_socket.setReadBufferSize(1);
}

bool RawWebSocket::waitForClose(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !isOpen(); }, timeoutMs);
}
