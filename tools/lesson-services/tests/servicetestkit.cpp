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

ServiceAnswer askService(const QString &url, RequestForm form, const nyHttpParams &params)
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
    if (!finished.wait(10000)) {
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
