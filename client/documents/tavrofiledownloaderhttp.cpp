#include "tavrofiledownloaderhttp.h"

#include "downloadfactory.h"
#include "log/tavrolog.h"
#include "singlefiledownload.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <atomic>

TavroFileDownloaderHttp::TavroFileDownloaderHttp(DownloadFactory *factory, const QString &url, const QString &localPath,
                                                 const QString &id, int total, int timeout, QObject *parent)
    : TavroFileDownloaderBase(url, localPath, id, total, timeout, parent)
    , m_factory(factory)
    , m_attemptTimeoutMs(timeout * 1000)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TavroFileDownloaderHttp::onAttemptTimeout);
}

TavroFileDownloaderHttp::~TavroFileDownloaderHttp()
{
    stop();
}

void TavroFileDownloaderHttp::start()
{
    if (m_download)
        stop();
    ++m_count;
    if (!m_factory) {
        onResult(false, QStringLiteral("No downloader available."));
        return;
    }
    m_download = m_factory->createDownload(this);
    connect(m_download, &SingleFileDownload::onProgress, this, &TavroFileDownloaderHttp::onProgress);
    connect(m_download, &SingleFileDownload::onFinished, this, &TavroFileDownloaderHttp::onResult);
    // A number counted over all transfers of the process keeps the names
    // apart that begin within the same millisecond: those of one downloader's
    // attempts, and those of two downloaders of one target. Without a target
    // there is no temporary file either: the transfer refuses the empty path.
    static std::atomic<quint64> transfers {0};
    m_tempPath = localPath().isEmpty()
        ? QString()
        : QStringLiteral("%1.%2.%3")
              .arg(localPath(), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
              .arg(++transfers);
    // Armed before the transfer begins: a transfer that fails at once has
    // its result handled, and the timer stopped, inside download.
    m_timer.start(m_attemptTimeoutMs);
    m_download->download(url(), m_tempPath);
}

void TavroFileDownloaderHttp::stop()
{
    m_timer.stop();
    if (m_download) {
        disconnect(m_download, nullptr, this, nullptr);
        m_download->abort();
        m_download->deleteLater();
        m_download = nullptr;
    }
    if (!m_tempPath.isEmpty() && QFileInfo::exists(m_tempPath))
        QFile::remove(m_tempPath);
}

void TavroFileDownloaderHttp::onProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    emit sigProgress(id(), bytesReceived, bytesTotal, m_count, total());
}

void TavroFileDownloaderHttp::onAttemptTimeout()
{
    stop();
    onResult(false, QStringLiteral("timeout"));
}

QString TavroFileDownloaderHttp::replaceTarget()
{
    // A temporary file that cannot be moved stays until the next start or
    // stop removes it.
    if (QFileInfo::exists(localPath()) && !QFile::remove(localPath()))
        return QStringLiteral("Replace %1 file failed").arg(localPath());
    if (!QFile::rename(m_tempPath, localPath()))
        return QStringLiteral("Move %1 file failed").arg(m_tempPath);
    return QString();
}

void TavroFileDownloaderHttp::onResult(bool isSuccess, const QString &error)
{
    bool result = false;
    QString reason = error;
    if (isSuccess) {
        reason = replaceTarget();
        result = reason.isEmpty();
        if (!result)
            TLOG_ERROR(reason);
    } else if (!m_tempPath.isEmpty() && QFileInfo::exists(m_tempPath)) {
        QFile::remove(m_tempPath);
    }
    m_timer.stop();

    // The owner may delete this downloader from its slot.
    const QPointer<TavroFileDownloaderHttp> alive(this);
    emit sigFinished(id(), result, reason, m_count, total());
    if (alive && !result && m_count < total())
        start();
}
