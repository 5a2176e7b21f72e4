#pragma once

#include "downloader/downloader.h"

class QThreadPool;

namespace downloader {

// Fetches a package file, reporting progress, and tells a cancelled transfer
// apart from a failed one.
class PackageDownloader : public Downloader
{
public:
    PackageDownloader();

    // The worker pool the package downloads require: one thread. By default
    // the application's.
    void setThreadPool(QThreadPool *pool) { m_pool = pool; }

    bool initialize(std::weak_ptr<Delegate> delegate, const QUrl &url, const QString &path) override;
    bool run() override;
    bool cancel() override;
    int error() const override { return m_error; }

protected:
    void finish(bool success) override;
    void progress(qint64 received, qint64 total) override;

private:
    QThreadPool *m_pool = nullptr;
    bool m_cancelled = false;
};

} // namespace downloader
