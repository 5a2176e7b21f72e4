#include "updateinfodownloader.h"

#include "app/updateinfomanager.h"

#include <QDebug>
#include <QNetworkReply>

namespace downloader {

UpdateInfoDownloader::UpdateInfoDownloader()
    : Downloader(QStringLiteral("updateinfo downloader"))
{
    // A wrong or hostile address must not fill the disk, the memory of the
    // parse or the log.
    setMaxBodyBytes(app::UpdateInfoManager::kMaxDocumentBytes);
}

bool UpdateInfoDownloader::initialize(std::weak_ptr<Delegate> delegate, const QUrl &url, const QString &path)
{
    return takeTransfer(std::move(delegate), url, path,
                        QStringLiteral("updateinfo downloader initialize: url:%1").arg(url.toString()));
}

bool UpdateInfoDownloader::run()
{
    qInfo("updateinfo downloader run");
    qInfo().noquote() << QStringLiteral("updateinfo downloader open file, path:%1").arg(m_path);
    if (!openFile(m_path))
        return false;
    qInfo().noquote() << QStringLiteral("updateinfo downloader startrequest, url:%1").arg(m_url.toString());
    startRequest(m_url);
    return true;
}

bool UpdateInfoDownloader::cancel()
{
    qInfo("updateinfo downloader cancel");
    if (m_reply)
        m_reply->abort();
    return true;
}

void UpdateInfoDownloader::finish(bool success)
{
    if (const std::shared_ptr<Delegate> delegate = m_delegate.lock())
        delegate->onDownloadComplete(success);
}

} // namespace downloader
