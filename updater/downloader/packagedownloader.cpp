#include "packagedownloader.h"

#include "app/mainapplication.h"

#include <QDebug>
#include <QNetworkReply>
#include <QThreadPool>

namespace downloader {

PackageDownloader::PackageDownloader()
    : Downloader(QStringLiteral("package downloader"))
{ }

bool PackageDownloader::initialize(std::weak_ptr<Delegate> delegate, const QUrl &url, const QString &path)
{
    if (!takeTransfer(std::move(delegate), url, path,
                      QStringLiteral("package downloader initialize: url:%1, dest:%2").arg(url.toString(), path)))
        return false;
    if (!m_pool) {
        if (app::MainApplication *application = app::MainApplication::instance())
            m_pool = application->threadPool();
    }
    if (!m_pool || m_pool->maxThreadCount() != 1) {
        qCritical("package downloader io thread error");
        return false;
    }
    return true;
}

bool PackageDownloader::run()
{
    qInfo("package downloader run");
    if (!openFile(m_path)) {
        qCritical().noquote() << QStringLiteral("package downloader open file failed, path:%1").arg(m_path);
        return false;
    }
    qInfo("package downloader startrequest");
    startRequest(m_url);
    return true;
}

bool PackageDownloader::cancel()
{
    qInfo("package downloader cancel");
    if (m_cancelled)
        return true;
    // The reply reports its end from within abort, before the flag is set:
    // that end arrives as a failed download.
    if (m_reply)
        m_reply->abort();
    m_cancelled = true;
    return true;
}

void PackageDownloader::finish(bool success)
{
    const std::shared_ptr<Delegate> delegate = m_delegate.lock();
    if (!delegate)
        return;
    if (m_cancelled)
        delegate->onDownloadCancelled();
    else
        delegate->onDownloadComplete(success);
}

void PackageDownloader::progress(qint64 received, qint64 total)
{
    if (const std::shared_ptr<Delegate> delegate = m_delegate.lock())
        delegate->onDownloadProgress(received, total);
}

} // namespace downloader
