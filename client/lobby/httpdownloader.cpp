/*
 * Streams the body of one GET into a file as it arrives. download checks its arguments and opens
 * the file before a request goes out, slotReadyRead appends each piece, and slotFinished closes
 * the file and picks the result; an abort or a failed write ends there too. m_busy marks the time
 * from request to result, m_done the time after it. A refusal changes neither flag.
 */
#include "httpdownloader.h"

#include "http/serviceconfig.h"
#include "log/tavrolog.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

HttpDownloader::HttpDownloader(QObject *parent)
    : SingleFileDownload(parent)
{ }

HttpDownloader::~HttpDownloader() = default;

QString HttpDownloader::writeFailure() const
{
    return QStringLiteral("Write %1 file failed").arg(m_localFile);
}

void HttpDownloader::download(const QString &url, const QString &localFile)
{
    if (m_done)
        return;
    if (url.isEmpty() || localFile.isEmpty()) {
        emit onFinished(false, QStringLiteral("Invalid download parameters."));
        return;
    }
    if (m_busy) {
        emit onFinished(false, QStringLiteral("Downloader is busy."));
        return;
    }
    const QUrl address(url);
    // Checked before the file is touched, so a refused address leaves an existing file at that
    // path as it was.
    if (!address.isValid() || !ServiceConfig::isAllowedScheme(address)) {
        TLOG_ERROR(QStringLiteral("download refused, not an allowed address: %1").arg(url));
        emit onFinished(false, QStringLiteral("Download refused, not an allowed address: %1").arg(url));
        return;
    }

    m_localFile = localFile;
    QFile::remove(localFile);
    // The open below would fail in a missing folder; if the folder cannot be made, that open
    // reports it.
    QDir().mkpath(QFileInfo(localFile).absolutePath());
    m_file.setFileName(localFile);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_file.close();
        emit onFinished(false, writeFailure());
        return;
    }
    m_busy = true;
    m_writeFailed = false;

    m_url = url;
    auto *manager = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    // A 302 thus comes back as a finished reply with status 302, which slotFinished turns into a
    // failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = manager->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpDownloader::slotDownloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpDownloader::slotReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpDownloader::slotFinished);
}

void HttpDownloader::abort()
{
    if (m_reply)
        m_reply->abort();
    // The reply's abort emits finished, so slotFinished has normally closed the file by now.
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}

void HttpDownloader::slotDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (!m_done)
        emit onProgress(bytesReceived, bytesTotal);
}

void HttpDownloader::slotReadyRead()
{
    // After a failed write, slotFinished may call here again for bytes still unread; the flag
    // keeps them out of the broken file.
    if (!m_reply || m_writeFailed)
        return;
    const QByteArray data = m_reply->readAll();
    if (m_file.write(data) != data.size()) {
        // A file that misses part of the body must never pass for the download.
        m_writeFailed = true;
        TLOG_ERROR(QStringLiteral("download stopped, %1: %2").arg(writeFailure(), m_file.errorString()));
        m_reply->abort();
    }
}

void HttpDownloader::slotFinished()
{
    if (!m_reply)
        return;
    // Takes in the last bytes before the file is closed.
    if (m_reply->bytesAvailable() > 0)
        slotReadyRead();
    // Cleared before the result is emitted, so an abort called from a slot of onFinished finds no
    // reply.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    m_busy = false;
    // Writes are buffered, so a full disk may show only here.
    const bool flushed = m_file.flush();
    m_file.close();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    bool success = false;
    QString error;
    // Tested first: a failed write aborts the reply, whose own error would then say cancelled and
    // hide the cause.
    if (m_writeFailed || !flushed || m_file.error() != QFileDevice::NoError) {
        error = writeFailure();
    } else if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString();
    } else if (status < 200 || status > 299) {
        // Redirects are not followed, and the network layer reports none of
        // them, nor a 1xx, as an error: the body saved is not the file.
        error = QStringLiteral("Download failed with HTTP status %1").arg(status);
    } else if (m_localFile.isEmpty()) {
        error = QStringLiteral("local file is empty");
    } else {
        success = true;
    }
    reply->deleteLater();
    m_done = true;
    emit onFinished(success, error);
}
