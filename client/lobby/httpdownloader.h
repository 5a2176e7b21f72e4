#pragma once

#include "singlefiledownload.h"

#include <QFile>
#include <QString>

class QNetworkReply;

// Fetches one URL into one local file with a plain GET (no signing, no
// redirect followed) and reports the outcome once through onFinished, its
// progress through onProgress. A downloader serves one download: after its
// result it stays silent, so an owner makes a new one for the next. A failed
// download leaves its partial file in place.
class HttpDownloader : public SingleFileDownload
{
    Q_OBJECT
public:
    explicit HttpDownloader(QObject *parent = nullptr);
    ~HttpDownloader() override;

    // Every outcome, a refusal too, comes through onFinished; success means
    // an answer with a 2xx status, written and flushed whole. Only https
    // addresses are fetched, or http where the settings allow plain http.
    void download(const QString &url, const QString &localFile) override;
    // Cancels a running download (reported through onFinished unless the
    // owner disconnected first) and closes the file; idle, it does nothing.
    void abort() override;

private slots:
    void slotDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void slotReadyRead();
    void slotFinished();

private:
    QString writeFailure() const;

    QString m_url;
    QString m_localFile;
    QNetworkReply *m_reply = nullptr;
    QFile m_file;
    bool m_busy = false;
    bool m_writeFailed = false;
    bool m_done = false; // the one result has been reported
};
