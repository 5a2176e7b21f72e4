// The tokens of a lesson: the first pair that starts the signalling login,
// the RTC token's renewal, and fresh tokens for a login or an RTC join that
// the services refused for its token.
#include "agoracontroller.h"

#include "commandadapteragora.h"
#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"

#include <QJsonObject>
#include <QTimer>

#include <utility>

void AgoraController::createSignalingToken()
{
    const SessionData *session = sessionRecord();
    nyHttpParams params;
    if (session) {
        params.addText(QStringLiteral("channelName"), session->roomId, false)
            .addText(QStringLiteral("account"), session->userId, false);
    }
    params.addText(QStringLiteral("uuidName"), QString::number(m_mappingId), false);
    m_tokenRequestRunning = true;
    nyReply *reply = m_http->postJson(
        ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, QStringLiteral("createSignalingToken")),
        params, -1, 0);
    connect(reply, &nyReply::finished, this, &AgoraController::onGetTokenFinished);
    connect(reply, &nyReply::finished, reply, &QObject::deleteLater);
}

void AgoraController::requestFreshTokens()
{
    m_firstToken = false;
    // One request at a time: its reply serves whatever asked meanwhile.
    if (m_tokenRequestRunning || m_tokenRetryTimer->isActive())
        return;
    createSignalingToken();
}

void AgoraController::resetTokenRetryDelay()
{
    m_tokenRetryDelayMs = qMax(m_collaborators.tokenRetryFirstDelayMs, 1);
}

void AgoraController::retryTokenRequest()
{
    if (!tokensWanted())
        return;
    TLOG_WARN(QStringLiteral("no fresh tokens; asking again in %1 ms").arg(m_tokenRetryDelayMs));
    m_tokenRetryTimer->start(m_tokenRetryDelayMs);
    m_tokenRetryDelayMs = qMin(m_tokenRetryDelayMs * 2, qMax(m_collaborators.tokenRetryMaxDelayMs, 1));
}

void AgoraController::tokenRequestFailed(const QString &reason)
{
    if (m_firstToken)
        emit sigJoinRoomFailed(QStringLiteral("agora get token err, %1").arg(reason));
    else
        retryTokenRequest();
}

void AgoraController::onGetTokenFinished(bool isSuccess, int errCode, const QString &errString,
                                         const QJsonDocument &response)
{
    m_tokenRequestRunning = false;
    if (!isSuccess) {
        TLOG_ERROR(QStringLiteral("get token error errcode:%1, error:%2").arg(errCode).arg(errString));
        tokenRequestFailed(QString::number(errCode));
        return;
    }
    if (!response.isObject()) {
        TLOG_ERROR(QStringLiteral("Get token error"));
        tokenRequestFailed(QStringLiteral("format err"));
        return;
    }
    const QJsonObject data = response.object();
    if (data.value(QStringLiteral("token")).isString())
        m_rtcToken = data.value(QStringLiteral("token")).toString();
    if (data.value(QStringLiteral("signalingToken")).isString())
        m_signalingToken = data.value(QStringLiteral("signalingToken")).toString();
    if (m_firstToken) {
        login();
        return;
    }
    useRenewedTokens();
}

void AgoraController::useRenewedTokens()
{
    resetTokenRetryDelay();
    CommandAdapterAgora *signalling = adapter();
    if (signalling)
        signalling->setToken(m_signalingToken);
    if (std::exchange(m_reloginWanted, false) && signalling && signalling->isConnectionWanted()) {
        TLOG_INFO(QStringLiteral("logging in to the signalling service again with a fresh token"));
        signalling->doLogin();
    }
    if (std::exchange(m_rejoinWanted, false)) {
        if (m_started) {
            TLOG_INFO(QStringLiteral("joining the RTC channel again with a fresh token"));
            joinRoom();
        }
        return;
    }
    if (m_engine) {
        const int result = m_engine->renewToken(m_rtcToken.toUtf8().constData());
        if (result != RtcOk)
            TLOG_WARN(QStringLiteral("renewToken failed: %1").arg(result));
    }
}

void AgoraController::slotLoginTokenRefused(int ecode)
{
    TLOG_WARN(
        QStringLiteral("the signalling login was refused for its token (%1); asking for fresh tokens").arg(ecode));
    m_reloginWanted = true;
    requestFreshTokens();
}

void AgoraController::onJoinTokenRefused()
{
    if (!m_started)
        return;
    TLOG_WARN(QStringLiteral("the RTC join was refused for its token; asking for fresh tokens"));
    m_rejoinWanted = true;
    requestFreshTokens();
}
