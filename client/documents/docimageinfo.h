#pragma once

#include "taskinfobase.h"

#include <memory>

class DownloadFactory;
class TavroFileDownloaderHttp;

// One page image of a converted document: its file name, local path and
// address, and a pool task that fetches it (three attempts of 60 s each).
class DocImageInfo : public TaskInfoBase
{
    Q_OBJECT
public:
    static constexpr int kAttempts = 3;
    static constexpr int kAttemptTimeoutSeconds = 60;

    // page counts from 0.
    DocImageInfo(DownloadFactory *factory, const QString &id, int page, int priority, int status, PoolInterface *pool,
                 QObject *parent = nullptr);
    ~DocImageInfo() override;

    void setImageInfo(const QString &name, const QString &localPath, const QString &url);
    QString name() const { return m_name; }
    QString localPath() const { return m_localPath; }
    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    int page() const { return m_page; }

    // Creates and starts the page's downloader unless one exists.
    void start() override;
    // Drops the page's downloader without a result.
    void stop() override;

signals:
    void sigDownFinish(bool isSuccess, int page);

public slots:
    void onProgress(const QString &id, qlonglong bytesReceived, qlonglong bytesTotal, int count);
    void onFinished(const QString &id, bool isSuccess, const QString &error, int count);

private:
    DownloadFactory *const m_factory;
    QString m_name;
    QString m_localPath;
    QString m_url;
    const int m_page;
    std::unique_ptr<TavroFileDownloaderHttp> m_downloader;
};
