#include "statuschannel.h"

#include "linkoutbox.h"
#include "servicestate.h"
#include "status/statusframe.h"
#include "status/statusrequest.h"

#include <QJsonDocument>
#include <QWebSocket>

StatusChannel::StatusChannel(ServiceState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{ }

void StatusChannel::addLink(QWebSocket *socket)
{
    socket->setParent(this);
    new LinkOutbox(socket, kMaxQueuedBytes);
    ++m_links;
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &message) { onFrame(socket, message); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        --m_links;
        socket->deleteLater();
    });
}

void StatusChannel::onFrame(QWebSocket *socket, const QByteArray &message)
{
    QByteArray payload;
    statusproto::MessageWebsocketRequest request;
    if (!decodeStatusFrame(message, &payload) || !request.ParseFromArray(payload.constData(), payload.size())) {
        ++m_refused;
        return;
    }
    statusproto::MessageWebsocketResponse response;
    response.set_requestid(request.requestid());
    response.set_date(m_state->timeAt(m_state->nowMs()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString());
    response.set_code(statusproto::success);
    if (request.action() == statusproto::tickTime) {
        ++m_heartbeats;
    } else if (request.action() == statusproto::cpuMonitor) {
        const QByteArray text = QByteArray::fromStdString(request.cpumsg().definemessage());
        const QJsonDocument report = QJsonDocument::fromJson(text);
        if (report.isObject()) {
            QJsonObject entry = report.object();
            entry.insert(QStringLiteral("requestId"), QString::fromStdString(request.requestid()));
            m_state->journal(QStringLiteral("loadReports"), entry);
        } else {
            ++m_refused;
            response.set_code(statusproto::fail);
            response.set_message("the report is not a JSON object");
        }
    } else {
        response.set_code(statusproto::fail);
        response.set_message("this action is not served here");
    }
    const std::string bytes = response.SerializeAsString();
    if (auto *outbox = socket->findChild<LinkOutbox *>())
        outbox->sendBinary(encodeStatusFrame(bytes.data(), int(bytes.size())));
}

QJsonObject StatusChannel::toJson() const
{
    return QJsonObject {{QStringLiteral("links"), m_links},
                        {QStringLiteral("heartbeats"), m_heartbeats},
                        {QStringLiteral("refused"), m_refused}};
}
