/*
 * Supplies document tests with a started log, settings that point at a local test server, canned
 * service answers, a session record and a store that polls quickly. The object made by
 * documentStatus can be wrapped by serviceAnswer to form a complete reply.
 */
#include "documenttestkit.h"

#include "documentinfomanager.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>

DocumentTestHome::DocumentTestHome()
{
    TavroLog::instance()->start();
}

void DocumentTestHome::useServer(const TestHttpServer &server)
{
    writeSetting(userSettingsFile(), QStringLiteral("Service"), QStringLiteral("allowPlainHttp"), 1);
    writeSetting(userSettingsFile(), QStringLiteral("Service"), QStringLiteral("imageHost"),
                 server.baseUrl() + QStringLiteral("/doc"));
}

// Paths are relative to the test root, and one such as "app/logs/x" is left out. Sorting is needed
// because the iterator promises no order.
QStringList DocumentTestHome::entries() const
{
    QStringList found;
    QDirIterator it(root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir top(root());
    while (it.hasNext()) {
        const QString path = top.relativeFilePath(it.next());
        if (!path.contains(QLatin1String("/logs")))
            found << path;
    }
    found.sort();
    return found;
}

HttpReply serviceAnswer(const QJsonObject &data)
{
    return HttpReply::json(QJsonDocument(QJsonObject {{"code", 100}, {"data", data}}).toJson(QJsonDocument::Compact));
}

QJsonObject documentStatus(const QString &fileId, int status, int pages)
{
    QJsonArray images;
    // Only status 3 lists pages: with 2 pages it gives "1.jpg" and "2.jpg", while any other status
    // gives an empty list though "file_pages" still says 2.
    for (int n = 1; n <= (status == 3 ? pages : 0); ++n)
        images.append(QJsonObject {{QStringLiteral("%1.jpg").arg(n), "1"}});
    return {{"id", fileId}, {"status", status}, {"file_pages", pages}, {"imageList", images}, {"url", ""}};
}

void setTestSession(SessionInfo &session, const QString &userId, int role, const QString &roomId)
{
    auto *data = new SessionData;
    data->userId = userId;
    data->role = role;
    data->roomId = roomId;
    // A live class, so the recording-room check in TavroDocManager::save does not stop a test's
    // save.
    data->mode = LiveClass;
    session.setRoomData(data);
}

DocumentInfoManager *makeTestStore(DownloadFactory *factory)
{
    // Made without a parent, so the caller must delete it or pass it to an owner such as
    // TavroDocManager.
    auto *store = new DocumentInfoManager(factory);
    DocumentTimings timings;
    timings.pollIntervalMs = 50;
    // The deadlines stay as shipped: the users of this store wait for pages
    // that come, and on a busy machine a page may well take seconds.
    store->setTimings(timings);
    return store;
}
