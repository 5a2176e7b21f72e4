#pragma once

#include "http/nyhttpparams.h"
#include "http/nyreply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;
class nyAccessManagers;

// The client's HTTP requests. Each operation returns a new nyReply (a child
// of the api) that reports once; the caller deletes it after the report.
//
// timeoutMs <= 0 means no time limit of our own. retryCount bounds the total
// number of sends: an attempt that fails on the network or runs out of time
// is sent again while fewer than retryCount sends were made (0 and 1 both
// mean a single send).
//
// Requests go only to https addresses unless the settings allow plain http
// (ServiceConfig::plainHttpAllowed); certificates are always checked.
class nyHttpApi : public QObject
{
    Q_OBJECT
public:
    // Result codes of our own, beside the network error numbers.
    enum ErrorCode {
        ErrNoReply = 16, // "Invalid replay object."
        ErrBadEnvelope = 17, // the reply envelope is malformed (TavroHttp)
        ErrNotJson = 18, // "response can not format to QJsonDocument"
        ErrTimeout = 19, // "timeout by app"
        ErrTempFile = 32, // a download's temporary file cannot be opened, written or moved
    };

    explicit nyHttpApi(QObject *parent = nullptr);
    ~nyHttpApi() override;

    // Sent as the "userId" header of signed requests; set at room entry.
    static void setUserId(const QString &userId);
    static QString userId();

    nyReply *get(const QString &url, int timeoutMs = -1, int retryCount = 0);
    // The parameters go into the query, percent-encoded; they are not signed.
    nyReply *getWithParams(const QString &url, const nyHttpParams &params, int timeoutMs = -1, int retryCount = 0);
    nyReply *postJson(const QString &url, const nyHttpParams &params, int timeoutMs = -1, int retryCount = 0);
    nyReply *postMultipart(const QString &url, const nyHttpParams &params, int timeoutMs = -1, int retryCount = 0);
    // The same request sent for the account: its "userId" header names it in
    // place of the one set at room entry (what an earlier run kept goes at a
    // login, before any entry, or after an entry of another account); an
    // empty userId sends it for the one set at room entry.
    nyReply *postMultipartAs(const QString &userId, const QString &url, const nyHttpParams &params, int timeoutMs = -1,
                             int retryCount = 0);
    // The same request reporting bodyFinished with the body as received: for
    // a caller that reads a large answer with a reader of its own.
    nyReply *postMultipartForBody(const QString &url, const nyHttpParams &params, int timeoutMs = -1,
                                  int retryCount = 0);
    // Writes the body to filePath + ".tmp", follows 302 answers into the same
    // file and moves it over filePath once complete. Reports downloadFinished.
    nyReply *download(const QString &url, const QString &filePath, int timeoutMs = -1, int retryCount = 0);
    // Unsigned GET with Basic authorisation; no time limit, no re-send. A
    // cancel is reported through finished.
    nyReply *getWithBasicAuth(const QString &url, const QString &credential);

    // errString of ErrNotJson.
    static QString notJsonErrorString();

    // The query text getWithParams appends: "?" or "&", then name=value pairs.
    static QString appendQuery(const QString &url, const nyHttpParams &params);

protected:
    // Runs for every reply that came without a network error and parsed as
    // JSON; may turn it into a failure.
    virtual void checkResponse(bool &isSuccess, int &errCode, QString &errString, QJsonDocument &response);
    // Fills out[0] code, out[1] appId, out[2] sign for the given parameters;
    // the request carries signing headers only when this returns true.
    virtual bool signParams(QJsonObject params, QString out[3]);

private:
    friend class nyReply;

    static QNetworkRequest buildRequest(const QString &url);
    void addSignHeaders(QNetworkRequest &request, const QJsonObject &signObject, const QString &userId);
    nyRequestContext multipartContext(const QString &url, const nyHttpParams &params, const QString &userId);
    nyReply *start(nyReply::Kind kind, const nyRequestContext &context, int timeoutMs, int retryCount,
                   const QString &filePath = QString());
    QNetworkReply *resend(const nyRequestContext &context);
    // A plain GET of a redirect's target.
    QNetworkReply *follow(const QUrl &target);
    // After a catch-all failure the manager is replaced for every later request.
    void renewManager(QNetworkAccessManager *failed);
    void parseReply(QNetworkReply *reply, bool &isSuccess, int &errCode, QString &errString, QJsonDocument &response);

    nyAccessManagers *m_managers;
};
