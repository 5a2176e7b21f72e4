#pragma once

#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QTimer>

class DownloadFactory;
class SessionInfo;
class TavroFileDownloaderHttp;
class TavroHttp;

// Turns a picture shared into the lesson into a local file for the document
// view: asks the admin service which picture belongs to the room and a time
// stamp until it names one, and downloads a picture once into the user's
// temporary folder, scaled to the document area's width. One request cycle
// and one download at a time; the rest is put off. GUI thread only.
class PictureSharingManager : public QObject
{
    Q_OBJECT
public:
    PictureSharingManager(SessionInfo *session, DownloadFactory *factory, QObject *parent = nullptr);
    ~PictureSharingManager() override;

    // The waits of the cycles; tests shrink them.
    void setRetryIntervalMs(int intervalMs);
    void setRequestTimeoutMs(int timeoutMs) { m_requestTimeoutMs = timeoutMs; }
    void setAttemptTimeoutMs(int timeoutMs) { m_attemptTimeoutMs = timeoutMs; }

    // Only http and https pictures are fetched (http where the settings allow
    // it), and only under a file name that stays in the temporary folder;
    // anything else fails with sigGetPictureFailed.
    void downloadPicture(const QString &url);
    void setViewSize(int width, int height);
    QString pictureUrl() const { return m_url; }
    void deleteDownHttp();

signals:
    void sigPictureUrl(const QString &url);
    void sigReadyPicDown();
    void sigPicturePath(const QString &path);
    void sigGetPictureFailed();

public slots:
    void getPicture(const QString &timeStamp);
    void onRequestPictureInfo(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &data);
    void onDownloadPictureFinished(const QString &id, bool isSuccess, const QString &error, int count, int total);
    void onDownloadPictureProgress(const QString &id, qlonglong bytesReceived, qlonglong bytesTotal, int count,
                                   int total);

private:
    void requestPictureInfo(const QString &timeStamp);
    void downloadPendingPicture();
    QString roomId() const;

    SessionInfo *const m_session;
    DownloadFactory *const m_factory;
    bool m_requesting = false;
    bool m_downloading = false;
    TavroHttp *m_signedApi; // a child
    QString m_url;
    QString m_path;
    QString m_downloadPath; // the running download's file
    QString m_timeStamp;
    QString m_requestedTimeStamp; // of the request on its way
    // Asks that come while a request cycle runs wait for it as one: a newer
    // time stamp than the cycle answers is asked for once, after it.
    QTimer m_askRetry;
    // The newest picture asked for while another download ran; one retry
    // fetches it, however many were asked for meanwhile.
    QString m_pendingUrl;
    QTimer m_downloadRetry;
    TavroFileDownloaderHttp *m_downloader = nullptr; // no parent; deleted deferred
    int m_viewWidth = 0;
    int m_viewHeight = 0;
    int m_retryIntervalMs = 5000;
    int m_requestTimeoutMs = 5000;
    int m_attemptTimeoutMs = 60000;
};
