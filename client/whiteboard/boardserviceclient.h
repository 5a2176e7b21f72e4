#pragma once

#include "writingstore.h"

#include <QObject>

class TavroHttp;

// The board service of the admin platform: signed multipart requests
// "blackboard/add", "blackboard/del" and "blackboard/get". Adds and deletes
// are logged and never retried; a fetch gives up after 60 s.
class BoardServiceClient : public QObject, public WritingStore
{
    Q_OBJECT
public:
    static constexpr int kFetchTimeoutMs = 60000;

    explicit BoardServiceClient(QObject *parent = nullptr);

    void addWriting(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                    const QString &id, const QByteArray &content) override;
    void deleteWritings(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                        const QString &ids) override;
    void getAllWritings(const QString &roomId, const QString &type, const QString &fileId, FetchDone done) override;

private:
    TavroHttp *m_http; // a child; so are its replies until they are answered
};
