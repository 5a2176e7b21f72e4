#include "http/nyreply.h"

#include "http/nyhttpapi.h"
#include "http/serviceconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace {
// A chain of redirects longer than this is a loop, not a download.
constexpr int kMaxRedirects = 10;

bool isCatchAllError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::UnknownNetworkError || error == QNetworkReply::UnknownProxyError
        || error == QNetworkReply::UnknownContentError || error == QNetworkReply::UnknownServerError;
}

bool isRedirect(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 302;
}

// Removes an old file at path and makes the folders it needs.
bool preparePath(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return false;
    return QDir().mkpath(QFileInfo(path).absolutePath());
}
} // namespace

nyReply::nyReply(nyHttpApi *api, Kind kind, const nyRequestContext &context, int timeoutMs, int retryCount)
    : QObject(api)
    , m_api(api)
    , m_kind(kind)
    , m_context(context)
    , m_timeoutMs(timeoutMs)
    , m_retryCount(retryCount)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: a request would be given up,
    // and asked again, before its time is up.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &nyReply::onTimeout);
}

nyReply::~nyReply()
{
    // Deleting a running reply must not call back into a half-destroyed object.
    if (m_reply)
        disconnect(m_reply, nullptr, this, nullptr);
    if (m_file && m_file->isOpen()) {
        m_file->flush();
        m_file->close();
    }
}

QString nyReply::tempFilePath() const
{
    return m_filePath.isEmpty() ? QString() : QStringLiteral("%1.%2").arg(m_filePath, QStringLiteral("tmp"));
}

void nyReply::start(const QString &filePath)
{
    m_filePath = filePath;
    const QUrl url = m_context.request.url();
    if (!ServiceConfig::isAllowedScheme(url)) {
        failLater(QNetworkReply::ProtocolUnknownError,
                  QStringLiteral("Refused to send to %1: only https addresses are allowed").arg(url.toDisplayString()));
        return;
    }
    if (m_kind == Download) {
        const QString tempPath = tempFilePath();
        m_file = new QFile(tempPath, this);
        if (!preparePath(tempPath) || !m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Nothing would keep the body, so nothing is asked for.
            failLater(nyHttpApi::ErrTempFile, QStringLiteral("Can not open temp file: %1").arg(tempPath));
            return;
        }
    }
    setReply(m_api->resend(m_context));
}

void nyReply::setReply(QNetworkReply *reply)
{
    detachReply();
    m_reply = reply;
    m_reply->setParent(this);
    ++m_sendCount;
    connect(m_reply, &QNetworkReply::finished, this, &nyReply::onReplyFinished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &nyReply::downloadProgress);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &nyReply::uploadProgress);
    if (m_kind == Download)
        connect(m_reply, &QNetworkReply::readyRead, this, &nyReply::onReadyRead);
    armTimeLimit();
}

void nyReply::armTimeLimit()
{
    if (m_timeoutMs <= 0)
        return;
    // The limit is the request's own: it leaves when this thread is back in
    // its event loop (a body is handed over from here), which a thread that
    // goes on with other work first may reach only seconds later.
    QMetaObject::invokeMethod(
        this,
        [this, attempt = QPointer<QNetworkReply>(m_reply)] {
            if (attempt && attempt == m_reply && !attempt->isFinished())
                m_timer.start(m_timeoutMs);
        },
        Qt::QueuedConnection);
}

void nyReply::detachReply()
{
    m_timer.stop();
    if (!m_reply)
        return;
    QNetworkReply *old = m_reply;
    m_reply = nullptr;
    disconnect(old, nullptr, this, nullptr);
    old->abort();
    old->deleteLater();
}

void nyReply::abort()
{
    if (m_reply)
        m_reply->abort();
}

bool nyReply::canResend() const
{
    return m_retryCount > 0 && m_sendCount < m_retryCount;
}

void nyReply::resend()
{
    if (m_file) {
        // The new attempt delivers the body from its start again.
        m_file->seek(0);
        m_file->resize(0);
    }
    setReply(m_api->resend(m_context));
}

void nyReply::onReadyRead()
{
    if (!m_reply || !m_file)
        return;
    const QByteArray bytes = m_reply->readAll();
    // The body of a redirect answer is not part of the download.
    if (isRedirect(m_reply) || bytes.isEmpty())
        return;
    if (m_file->write(bytes) != bytes.size()) {
        detachReply();
        fail(nyHttpApi::ErrTempFile, QStringLiteral("Can not write temp file: %1").arg(m_file->fileName()));
    }
}

void nyReply::onReplyFinished()
{
    m_timer.stop();
    QNetworkReply *reply = m_reply;
    const QNetworkReply::NetworkError error = reply->error();
    if (isCatchAllError(error))
        m_api->renewManager(reply->manager());

    if (m_kind == Download && error == QNetworkReply::NoError && isRedirect(reply)) {
        followRedirect();
        return;
    }
    if (error != QNetworkReply::NoError && error != QNetworkReply::OperationCanceledError && canResend()) {
        resend();
        return;
    }
    if (m_kind == Download) {
        if (error == QNetworkReply::NoError)
            finishDownload();
        else
            fail(error, reply->errorString());
        return;
    }
    if (m_kind != BasicAuthRequest && error == QNetworkReply::OperationCanceledError)
        return;
    if (m_kind == BodyRequest) {
        if (error == QNetworkReply::NoError)
            report(true, 0, QString(), QJsonDocument(), reply->readAll());
        else
            fail(error, reply->errorString());
        return;
    }
    bool isSuccess = false;
    int errCode = 0;
    QString errString;
    QJsonDocument response;
    m_api->parseReply(reply, isSuccess, errCode, errString, response);
    report(isSuccess, errCode, errString, response);
}

void nyReply::onTimeout()
{
    if (!m_reply || m_reply->isFinished())
        return;
    emit timeout();
    if (canResend()) {
        m_api->renewManager(m_reply->manager());
        resend();
        return;
    }
    detachReply();
    fail(nyHttpApi::ErrTimeout, QStringLiteral("timeout by app"));
}

void nyReply::followRedirect()
{
    const QUrl target
        = m_reply->url().resolved(m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    if (++m_redirectCount > kMaxRedirects) {
        fail(QNetworkReply::TooManyRedirectsError,
             QStringLiteral("Too many redirects from %1").arg(m_context.request.url().toDisplayString()));
        return;
    }
    if (!ServiceConfig::isAllowedScheme(target)) {
        fail(QNetworkReply::InsecureRedirectError,
             QStringLiteral("Refused to follow a redirect to %1: only https addresses are allowed")
                 .arg(target.toDisplayString()));
        return;
    }
    setReply(m_api->follow(target));
}

void nyReply::finishDownload()
{
    const QString tempPath = m_file->fileName();
    const bool flushed = m_file->flush();
    m_file->close();
    // Until the new file is in place the temp file is the only copy: on any
    // failure it stays where it is.
    if (!flushed || !preparePath(m_filePath) || !QFile::rename(tempPath, m_filePath)) {
        fail(nyHttpApi::ErrTempFile, QStringLiteral("Can not move temp file %1 to %2").arg(tempPath, m_filePath));
        return;
    }
    m_file->deleteLater();
    m_file = nullptr;
    report(true, 0, QString(), QJsonDocument());
}

void nyReply::fail(int errCode, const QString &errString)
{
    if (m_file && m_file->isOpen()) {
        m_file->flush();
        m_file->close();
    }
    report(false, errCode, errString, QJsonDocument());
}

void nyReply::failLater(int errCode, const QString &errString)
{
    // The caller connects to this object after the request call returns.
    QMetaObject::invokeMethod(
        this, [this, errCode, errString] { fail(errCode, errString); }, Qt::QueuedConnection);
}

void nyReply::report(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response,
                     const QByteArray &body)
{
    if (m_reported)
        return;
    m_reported = true;
    if (m_kind == Download)
        emit downloadFinished(isSuccess, errCode, errString);
    else if (m_kind == BodyRequest)
        emit bodyFinished(isSuccess, errCode, errString, body);
    else
        emit finished(isSuccess, errCode, errString, response);
}
