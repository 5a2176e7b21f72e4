#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class TavroHttp;

// Three admin-service calls for callers that only want a signal back. Each
// call answers with exactly one signal; calls may overlap, each carries its
// own values to its answer.
class TavroHttpProxy : public QObject
{
    Q_OBJECT
public:
    static TavroHttpProxy *instance();

    explicit TavroHttpProxy(QObject *parent = nullptr);
    ~TavroHttpProxy() override;

    // Answers with classStatus; failures give invalid times and the defaults.
    void requestClassStatus(const QString &roomId, int defaultStatus, int defaultDuration);
    // Reports the session room's real class time; answers with realtyClassTimeResult.
    void requestRealtyClassTime(int type, int userType);
    // Uploads a zipped log; answers with uploadLogFinished.
    void requestUploadLog(const QString &filePath, const QString &date);

signals:
    void classStatus(const QString &roomId, const QDateTime &start, const QDateTime &end, int status, int duration);
    // type is the request's: the start and the end report share this signal.
    void realtyClassTimeResult(bool succeeded, int type);
    void uploadLogFinished(bool succeeded, const QString &path);

private:
    TavroHttp *m_http;
};
