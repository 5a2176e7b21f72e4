#include "docimageinfo.h"

#include "tavrofiledownloaderhttp.h"

DocImageInfo::DocImageInfo(DownloadFactory *factory, const QString &id, int page, int priority, int status,
                           PoolInterface *pool, QObject *parent)
    : TaskInfoBase(id, priority, status, pool, parent)
    , m_factory(factory)
    , m_page(page)
{ }

DocImageInfo::~DocImageInfo()
{
    stop();
}

void DocImageInfo::setImageInfo(const QString &name, const QString &localPath, const QString &url)
{
    m_name = name;
    m_localPath = localPath;
    m_url = url;
}

void DocImageInfo::start()
{
    if (m_downloader)
        return;
    m_downloader = std::make_unique<TavroFileDownloaderHttp>(m_factory, m_url, m_localPath, id(), kAttempts,
                                                             kAttemptTimeoutSeconds);
    connect(m_downloader.get(), &TavroFileDownloaderBase::sigProgress, this, &DocImageInfo::onProgress);
    connect(m_downloader.get(), &TavroFileDownloaderBase::sigFinished, this, &DocImageInfo::onFinished);
    setStatus(Running);
    m_downloader->start();
}

void DocImageInfo::stop()
{
    if (!m_downloader)
        return;
    disconnect(m_downloader.get(), nullptr, this, nullptr);
    m_downloader->stop();
    // At once, even from a slot of the downloader's own signal: the
    // downloader checks that it still exists after emitting.
    m_downloader.reset();
}

void DocImageInfo::onProgress(const QString &, qlonglong, qlonglong, int) { }

void DocImageInfo::onFinished(const QString &, bool isSuccess, const QString &, int count)
{
    if (!isSuccess && count < kAttempts)
        return; // the next attempt is already on its way
    setStatus(isSuccess ? Succeeded : Failed);
    emit sigDownFinish(isSuccess, m_page);
    // Only the final result frees the task's place: while attempts remain it
    // still runs.
    finished();
}
