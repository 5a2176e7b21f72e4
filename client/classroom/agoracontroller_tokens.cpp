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
    m_tokenReply = m_http->postJson(
        ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, QStringLiteral("createSignalingToken")),
        params, m_collaborators.requestTimeoutMs, 0);
    connect(m_tokenReply, &nyReply::finished, this, &AgoraController::onGetTokenFinished);
    connect(m_tokenReply, &nyReply::finished, m_tokenReply, &QObject::deleteLater);
}

void AgoraController::requestFreshTokens()
{
    // One request at a time: its reply serves whatever asked meanwhile. The
    // entry's own requests bring the tokens its login and join use.
    if (m_tokenReply || m_tokenRetryTimer->isActive() || m_entryStep != EntryStep::None)
        return;
    // Tokens the services keep refusing, or cannot give, are asked for at a
    // growing pace rather than as fast as the refusals come.
    const int pauseMs = m_tokenPause.next();
    if (pauseMs == 0) {
        createSignalingToken();
        return;
    }
    askAgainAfter(QStringLiteral("tokens"), pauseMs);
}

void AgoraController::askAgainAfter(const QString &what, int pauseMs)
{
    TLOG_WARN(QStringLiteral("asking for %1 again in %2 ms").arg(what).arg(pauseMs));
    m_tokenRetryTimer->start(pauseMs);
}

void AgoraController::tokenRequestFailed(const QString &reason)
{
    if (m_entryStep == EntryStep::FirstTokens)
        entryRequestFailed(QStringLiteral("agora get token err, %1").arg(reason));
    else if (tokensWanted())
        requestFreshTokens();
}

void AgoraController::entryRequestFailed(const QString &failure)
{
    const qint64 leftMs = m_entryDeadline.remainingTime();
    if (leftMs == 0) {
        m_entryStep = EntryStep::None;
        emit sigJoinRoomFailed(failure);
        return;
    }
    // The last pause ends with the entry's time, so that a failure comes at
    // most one request's time limit after it.
    const int pauseMs = int(qMin(qint64(m_tokenPause.next()), leftMs));
    askAgainAfter(m_entryStep == EntryStep::Mapping ? QStringLiteral("the uid mapping") : QStringLiteral("tokens"),
                  pauseMs);
}

void AgoraController::dropRequest(QPointer<nyReply> &reply)
{
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    reply = nullptr;
}

void AgoraController::dropTokenRequest()
{
    m_tokenRetryTimer->stop();
    dropRequest(m_tokenReply);
}

void AgoraController::onLoginOrJoinAccepted()
{
    m_tokenPause.startOver();
}

void AgoraController::onGetTokenFinished(bool isSuccess, int errCode, const QString &errString,
                                         const QJsonDocument &response)
{
    m_tokenReply = nullptr;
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
    if (m_entryStep == EntryStep::FirstTokens) {
        m_entryStep = EntryStep::None;
        login();
        return;
    }
    useRenewedTokens();
}

void AgoraController::useRenewedTokens()
{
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
