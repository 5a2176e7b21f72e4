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

void AgoraController::requestFreshTokens(const QString &why)
{
    // One request at a time: its reply serves whatever asked meanwhile. The
    // entry's own requests bring the tokens its login and join use.
    if (m_tokenReply || m_tokenRetryTimer->isActive() || m_entryStep != EntryStep::None)
        return;
    // Tokens the services keep refusing, or cannot give, are asked for at a
    // growing pace rather than as fast as the refusals come.
    const int pauseMs = m_tokenPause.next();
    if (pauseMs == 0) {
        if (!why.isEmpty())
            TLOG_WARN(QStringLiteral("%1; asking for tokens again at once").arg(why));
        createSignalingToken();
        return;
    }
    askAgainAfter(QStringLiteral("tokens"), pauseMs, why);
}

QString AgoraController::requestFailure(const QString &what, int errCode, const QString &errString)
{
    if (errCode < 0)
        return QStringLiteral("getting %1 failed: %2").arg(what, errString);
    return QStringLiteral("getting %1 failed: errcode %2, %3").arg(what).arg(errCode).arg(errString);
}

void AgoraController::askAgainAfter(const QString &what, int pauseMs, const QString &why)
{
    TLOG_WARN((why.isEmpty() ? QString() : why + QStringLiteral("; "))
              + QStringLiteral("asking for %1 again in %2 ms").arg(what).arg(pauseMs));
    m_tokenRetryTimer->start(pauseMs);
}

void AgoraController::tokenRequestFailed(const QString &reason, const QString &why)
{
    if (m_entryStep == EntryStep::FirstTokens)
        entryRequestFailed(QStringLiteral("agora get token err, %1").arg(reason), why);
    else if (tokensWanted())
        requestFreshTokens(why);
    else
        TLOG_INFO(QStringLiteral("%1; nothing waits for tokens any more").arg(why));
}

void AgoraController::entryRequestFailed(const QString &failure, const QString &why)
{
    const QString what
        = m_entryStep == EntryStep::Mapping ? QStringLiteral("the uid mapping") : QStringLiteral("tokens");
    const qint64 leftMs = m_entryDeadline.remainingTime();
    if (leftMs == 0) {
        TLOG_ERROR(QStringLiteral("%1; the lesson's entry has asked for %2 for %3 ms and gives up")
                       .arg(why, what)
                       .arg(m_collaborators.entryRetryLimitMs));
        m_entryStep = EntryStep::None;
        emit sigJoinRoomFailed(failure);
        return;
    }
    // The last pause ends with the entry's time, so that a failure comes at
    // most one request's time limit after it. A request asked again is the
    // entry's designed way past a slow or lost answer: a warning, no error.
    const int pauseMs = int(qMin(qint64(m_tokenPause.next()), leftMs));
    askAgainAfter(what, pauseMs, why);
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
        tokenRequestFailed(QString::number(errCode), requestFailure(QStringLiteral("tokens"), errCode, errString));
        return;
    }
    if (!response.isObject()) {
        tokenRequestFailed(QStringLiteral("format err"),
                           requestFailure(QStringLiteral("tokens"), -1, QStringLiteral("the answer is no object")));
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
