#include "downloader.h"

#include "downloader/packagedownloader.h"
#include "downloader/updateinfodownloader.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace downloader {

namespace {
constexpr int kReadBufferBytes = 1 << 20;
} // namespace

void Downloader::Delegate::onDownloadProgress(qint64, qint64) { }

void Downloader::Delegate::onDownloadCancelled() { }

Downloader *Downloader::create(int type)
{
    switch (type) {
    case UpdateInfo:
        return new UpdateInfoDownloader;
    case Package:
        return new PackageDownloader;
    default:
        return nullptr;
    }
}

Downloader::Downloader(const QString &logName)
    : m_logName(logName)
{
    m_inactivity.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this, &Downloader::onInactive);
}

Downloader::~Downloader()
{
    // A transfer still under way ends without a word to anybody.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool Downloader::acceptsUrl(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (m_options.allowPlainHttp && scheme == QLatin1String("http"));
}

bool Downloader::takeTransfer(std::weak_ptr<Delegate> delegate, const QUrl &url, const QString &path,
                              const QString &logLine)
{
    m_delegate = std::move(delegate);
    m_url = url;
    m_path = path;
    qInfo().noquote() << logLine;
    if (!url.isValid() || path.isEmpty()) {
        qCritical().noquote() << m_logName + QStringLiteral(" initialize failed");
        return false;
    }
    if (!acceptsUrl(url)) {
        qCritical().noquote() << m_logName
                + QStringLiteral(" refused url, only https is allowed: %1").arg(url.toString());
        return false;
    }
    return true;
}

bool Downloader::openFile(const QString &path)
{
    // Unbuffered, so a failed write shows at once rather than at the close.
    m_file = std::make_unique<QFile>(path);
    m_writeFailed = false;
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCritical().noquote() << m_logName + QStringLiteral(" open file failed");
        return false;
    }
    return true;
}

void Downloader::startRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirections are this class's own business (302 only, counted).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_manager.get(request);
    m_timedOut = false;
    m_tooLarge = false;
    m_bodyBytes = 0;
    connect(m_reply, &QNetworkReply::readyRead, this, &Downloader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::onFinished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_inactivity.start();
        progress(received, total);
    });
    m_inactivity.start(m_options.inactivityTimeoutMs);
}

void Downloader::progress(qint64, qint64) { }

void Downloader::closeFile()
{
    if (m_file)
        m_file->close();
}

void Downloader::onReadyRead()
{
    m_inactivity.start();
    // Through one buffer kept for the whole transfer: no allocation, and one
    // copy, per piece.
    if (m_buffer.isEmpty())
        m_buffer.resize(kReadBufferBytes);
    const qint64 announced = m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() : 0;
    if (isTooLarge(announced))
        return;
    while (!m_writeFailed && m_reply && m_reply->bytesAvailable() > 0) {
        const qint64 got = m_reply->read(m_buffer.data(), m_buffer.size());
        if (got <= 0 || isTooLarge(m_bodyBytes + got))
            return;
        m_bodyBytes += got;
        if (!writeToFile(m_buffer.constData(), got)) {
            m_writeFailed = true;
            qCritical().noquote() << m_logName
                    + QStringLiteral(" write failed, path:%1, error:%2").arg(m_file->fileName(), m_file->errorString());
            m_reply->abort();
        }
    }
}

bool Downloader::writeToFile(const char *data, qint64 size)
{
    // A write the disk took only part of (it filled up in the middle) says
    // nothing of why: the rest is written again, and that write fails with
    // the reason.
    for (qint64 done = 0; done < size;) {
        const qint64 written = m_file->write(data + done, size - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

bool Downloader::isTooLarge(qint64 bytes)
{
    if (m_tooLarge)
        return true;
    if (m_maxBodyBytes < 0 || bytes <= m_maxBodyBytes)
        return false;
    m_tooLarge = true;
    m_reply->abort();
    return true;
}

void Downloader::onInactive()
{
    if (!m_reply)
        return;
    m_timedOut = true;
    qCritical().noquote() << m_logName
            + QStringLiteral(" no data for %1 ms, transfer given up").arg(m_options.inactivityTimeoutMs);
    m_reply->abort();
}

void Downloader::fail(const QString &why)
{
    qCritical().noquote() << m_logName + QLatin1Char(' ') + why;
    closeFile();
    QFile::remove(m_path);
    finish(false);
}

void Downloader::onFinished()
{
    m_inactivity.stop();
    QNetworkReply *reply = m_reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toString();
    closeFile();
    m_error = reply->error();
    reply->deleteLater();
    m_reply = nullptr;
    qInfo().noquote() << m_logName + QStringLiteral(" finished, errorcode:%1").arg(m_error);

    if (m_writeFailed || m_timedOut || m_tooLarge) {
        fail(m_writeFailed ? QStringLiteral("transfer ended, the file could not be written")
                 : m_timedOut
                 ? QStringLiteral("transfer ended, the server fell silent")
                 : QStringLiteral("transfer refused, the answer is larger than %1 bytes").arg(m_maxBodyBytes));
        return;
    }
    if (status == 302) {
        qInfo().noquote() << m_logName + QStringLiteral(" redirection, reUrl:%1").arg(target);
        const QUrl next(target, QUrl::TolerantMode);
        if (++m_redirects > m_options.maxRedirects) {
            fail(QStringLiteral("too many redirections, more than %1").arg(m_options.maxRedirects));
            return;
        }
        if (!acceptsUrl(next) && !next.isRelative()) {
            fail(QStringLiteral("redirection refused, only https is allowed, reUrl:%1").arg(target));
            return;
        }
        if (!openFile(m_path)) {
            fail(QStringLiteral("open file failed, path:%1").arg(m_path));
            return;
        }
        startRequest(next);
        return;
    }
    m_redirects = 0;
    // A body cut short of its Content-Length ends with an error of the reply.
    const bool success = m_error == QNetworkReply::NoError;
    if (!success)
        QFile::remove(m_path);
    finish(success);
}

} // namespace downloader
