#pragma once

#include "tavrofiledownloaderbase.h"

#include <QTimer>

class DownloadFactory;
class SingleFileDownload;

// The downloader over HTTP: one transfer per attempt, written into a
// temporary file beside the target that replaces the target only once the
// transfer succeeded. A failed attempt with attempts left is followed at
// once by the next; a transfer that fails synchronously makes the following
// attempts run nested inside start.
class TavroFileDownloaderHttp : public TavroFileDownloaderBase
{
    Q_OBJECT
public:
    TavroFileDownloaderHttp(DownloadFactory *factory, const QString &url, const QString &localPath, const QString &id,
                            int total, int timeout, QObject *parent = nullptr);
    ~TavroFileDownloaderHttp() override;

    void start() override;
    // Stops the attempt's timer and transfer and removes its temporary file;
    // emits nothing. A later start counts a new attempt.
    void stop() override;

    // Overrides the per-attempt limit given in seconds (tests use milliseconds).
    void setAttemptTimeoutMs(int timeoutMs) { m_attemptTimeoutMs = timeoutMs; }
    int count() const { return m_count; }

private:
    void onProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onResult(bool isSuccess, const QString &error);
    void onAttemptTimeout();
    // Moves the finished temporary file onto the target; a text saying why not.
    QString replaceTarget();

    DownloadFactory *const m_factory;
    SingleFileDownload *m_download = nullptr; // the current attempt's; a child
    int m_count = 0;
    int m_attemptTimeoutMs;
    QTimer m_timer;
    QString m_tempPath;
};
