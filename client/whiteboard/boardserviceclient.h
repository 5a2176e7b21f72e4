#pragma once

#include "writingstore.h"

#include <QObject>

class nyHttpParams;

class TavroHttp;

// The board service of the admin platform: signed multipart requests
// "blackboard/add", "blackboard/del" and "blackboard/get", each sent once.
// An add or delete unanswered after 20 s fails (its caller sends it again);
// a fetch gives up after 60 s.
class BoardServiceClient : public QObject, public WritingStore
{
    Q_OBJECT
public:
    static constexpr int kWriteTimeoutMs = 20000;
    static constexpr int kFetchTimeoutMs = 60000;

    // Requests go for the account the last room entry named.
    explicit BoardServiceClient(QObject *parent = nullptr);
    // Adds and deletes go for the account whose changes they are, whichever
    // account the last room entry named: changes kept from an earlier run go
    // at a login, and those of a closed board may still go after another
    // account entered a room.
    explicit BoardServiceClient(const QString &userId, QObject *parent = nullptr);

    void addWriting(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                    const QString &id, const QByteArray &content, WriteDone done) override;
    void deleteWritings(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                        const QString &ids, WriteDone done) override;
    void getAllWritings(const QString &roomId, const QString &type, const QString &fileId, FetchDone done) override;

private:
    void post(const char *operation, const nyHttpParams &params, WriteDone done);

    const QString m_userId; // empty: the room entry's
    TavroHttp *m_http; // a child; so are its replies until they are answered
};
