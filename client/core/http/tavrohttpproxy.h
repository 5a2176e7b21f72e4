#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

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

    using ClassStatusAnswer = std::function<void(const QString &roomId, const QDateTime &start, const QDateTime &end,
                                                 int status, int duration)>;
    // Answers with classStatus; failures give invalid times and the defaults.
    void requestClassStatus(const QString &roomId, int defaultStatus, int defaultDuration);
    // The same read answered to the asker alone, through answer while
    // receiver lives; classStatus says nothing of it.
    void requestClassStatus(const QString &roomId, int defaultStatus, int defaultDuration, QObject *receiver,
                            ClassStatusAnswer answer);
    // Reports a room's real class time, the session room's when roomId is
    // empty, as the account (the one set at room entry when empty); answers
    // with realtyClassTimeResult.
    void requestRealtyClassTime(int type, int userType, const QString &roomId = QString(),
                                const QString &userId = QString());
    // Uploads a zipped log; answers with uploadLogFinished.
    void requestUploadLog(const QString &filePath, const QString &date);

signals:
    void classStatus(const QString &roomId, const QDateTime &start, const QDateTime &end, int status, int duration);
    // type and roomId are the request's: the start and the end report share
    // this signal. refused: the service itself turned the report down, and
    // asking again will not change its answer (see isLastingRefusal).
    void realtyClassTimeResult(bool succeeded, int type, const QString &roomId, bool refused);
    void uploadLogFinished(bool succeeded, const QString &path);

private:
    TavroHttp *m_http;
};
