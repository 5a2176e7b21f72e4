#pragma once

#include <QObject>
#include <QString>

// Fetches one remote file into one local file in a bounded number of
// attempts, each with its own time limit, and reports every attempt's
// result under the caller's id. The owner learns the outcome from the first
// sigFinished that succeeds or whose count equals total, and deletes the
// downloader (deferred); the downloader never deletes itself.
class TavroFileDownloaderBase : public QObject
{
    Q_OBJECT
public:
    // timeout: seconds allowed to one attempt.
    TavroFileDownloaderBase(const QString &url, const QString &localPath, const QString &id, int total, int timeout,
                            QObject *parent = nullptr);

    // Ends the current attempt without a result.
    virtual void stop() { }
    // Begins the next attempt.
    virtual void start() { }

    QString id() const { return m_id; }
    QString url() const { return m_url; }
    QString localPath() const { return m_localPath; }
    int total() const { return m_total; }
    int timeout() const { return m_timeout; }

signals:
    void sigProgress(const QString &id, qlonglong bytesReceived, qlonglong bytesTotal, int count, int total);
    // count: attempts begun so far, 1 for the first.
    void sigFinished(const QString &id, bool isSuccess, const QString &error, int count, int total);

private:
    const QString m_url;
    const QString m_localPath;
    const int m_total;
    const int m_timeout;
    const QString m_id;
};
