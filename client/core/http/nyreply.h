#pragma once

#include "http/nyhttpparams.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QTimer>

class QFile;
class QNetworkReply;
class nyHttpApi;

// What a request keeps so that it can be sent again unchanged (signing
// headers included: nothing is signed twice).
struct nyRequestContext
{
    QNetworkRequest request;
    int method = 0; // 0 GET, 1 POST
    nyHttpParams params; // multipart POST: the body is rebuilt from these
    QByteArray body; // JSON POST
};

// One request as its caller sees it, across all of its attempts. It reports
// exactly once: `finished` (or `downloadFinished` for a download) with the
// result of the last attempt. A re-sent attempt supersedes the one before:
// that one is disconnected and aborted, so its late answer is never heard.
// The caller deletes the object (deleteLater) once it has the result.
class nyReply : public QObject
{
    Q_OBJECT
public:
    enum Kind {
        Request, // finished; an aborted request reports nothing
        BasicAuthRequest, // finished; an aborted request reports its cancel
        Download, // downloadFinished; the body goes to a file
        BodyRequest, // bodyFinished with the body unread; an aborted request reports nothing
    };

    ~nyReply() override;

    // The network reply of the current attempt; null when none was sent.
    QNetworkReply *reply() const { return m_reply; }
    // The download's target; empty for other requests.
    QString filePath() const { return m_filePath; }
    QString tempFilePath() const;
    // Attempts sent so far.
    int sendCount() const { return m_sendCount; }

    // Cancels the current attempt (a cancel button's request).
    void abort();

signals:
    void finished(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);
    void downloadFinished(bool isSuccess, int errCode, const QString &errString);
    // A failed request reports an empty body.
    void bodyFinished(bool isSuccess, int errCode, const QString &errString, const QByteArray &body);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    // An attempt ran out of time; it is re-sent or the request fails with 19.
    void timeout();

private slots:
    void onReadyRead();
    void onReplyFinished();
    void onTimeout();

private:
    friend class nyHttpApi;

    nyReply(nyHttpApi *api, Kind kind, const nyRequestContext &context, int timeoutMs, int retryCount);

    // Sends the first attempt; a download opens its temporary file first.
    void start(const QString &filePath = QString());
    void setReply(QNetworkReply *reply);
    // Starts the attempt's time limit once the event loop runs again.
    void armTimeLimit();
    void detachReply();
    bool canResend() const;
    void resend();
    void followRedirect();
    void finishDownload();
    void fail(int errCode, const QString &errString);
    void failLater(int errCode, const QString &errString);
    void report(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response,
                const QByteArray &body = QByteArray());

    nyHttpApi *const m_api;
    const Kind m_kind;
    const nyRequestContext m_context;
    const int m_timeoutMs;
    const int m_retryCount;
    QNetworkReply *m_reply = nullptr;
    QFile *m_file = nullptr;
    QString m_filePath;
    int m_sendCount = 0;
    int m_redirectCount = 0;
    bool m_reported = false;
    QTimer m_timer;
};
