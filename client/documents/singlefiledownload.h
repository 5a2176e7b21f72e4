#pragma once

#include <QObject>
#include <QString>

// One transfer of one URL into one local file, used for a single attempt.
// The implementation lives above this library and is made by a
// DownloadFactory.
class SingleFileDownload : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Every outcome, a refusal too, comes through onFinished, possibly before
    // download returns.
    virtual void download(const QString &url, const QString &localFile) = 0;
    // Cancels a running transfer and closes its file.
    virtual void abort() = 0;

signals:
    // bytesTotal is -1 when the size is not known.
    void onProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onFinished(bool isSuccess, const QString &error);
};
