#pragma once

#include "testdatahome.h"
#include "testhttpserver.h"

#include <QJsonObject>
#include <QStringList>

// The data folder of a document test: the per-user data lives one level
// below a temporary root, so that a path that climbs out of it still lands
// where the test can see it. Plain http is allowed (the test server has no
// TLS) and the document service is the given server's "/doc".
class DocumentTestHome
{
public:
    DocumentTestHome();
    bool isValid() const { return m_home.isValid(); }
    QString root() const { return m_home.root(); }
    // Settings that point the document service at the server.
    void useServer(const TestHttpServer &server);

    // Every file and folder below the root, relative to it, sorted; the log
    // writer's left out.
    QStringList entries() const;

private:
    TestDataHome m_home;
};

// {"code": 100, "data": data}
HttpReply serviceAnswer(const QJsonObject &data);
// The document service's state of a document; once converted (status 3)
// with its pages "1.jpg" ... in the image list.
QJsonObject documentStatus(const QString &fileId, int status, int pages);

class DocumentInfoManager;
class DownloadFactory;
class SessionInfo;

// Gives the session a record of this user and role in a live class.
void setTestSession(SessionInfo &session, const QString &userId, int role, const QString &roomId);
// A store that polls a converting document every few milliseconds; its
// requests and downloads have the shipped deadlines.
DocumentInfoManager *makeTestStore(DownloadFactory *factory);
