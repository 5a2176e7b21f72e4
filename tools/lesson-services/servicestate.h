#pragma once

#include "fixture.h"
#include "lessonrecords.h"
#include "tokenstore.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>

// What the services share in memory while they run: settings, the clock,
// the users' uids, tokens, the class of each room, the documents and course
// videos, the values a test set, and the journal that "/state" shows. Lives
// on the services' thread; nothing here locks.
class ServiceState
{
public:
    struct Settings
    {
        QString dataDir;
        QString appId = QStringLiteral("100100");
        QString appKey;
        qint64 tokenLifetimeMs = 3600 * 1000;
    };

    using ClassRecord = ::ClassRecord;

    struct DocumentRecord
    {
        FixtureDocument document;
        int polls = 0; // status polls answered so far
    };

    struct CourseVideo
    {
        QString roomId;
        qint64 held = 0; // bytes received
        qint64 size = -1; // as registered
        bool registered = false;
        bool isLast = false;
    };

    ServiceState(const Fixture &fixture, const Settings &settings);

    const Fixture &fixture() const { return m_fixture; }
    const Settings &settings() const { return m_settings; }
    // A path below the data folder.
    QString dataPath(const QString &relative) const;

    // Takes up what an earlier run kept in the data folder: the schedule's
    // start, the classes and the tokens still valid. False, with the reason,
    // when the kept file does not read.
    bool restoreKept(QString *error);
    // Writes down what a restart must find; false, with the reason, when the
    // file could not be written.
    bool keep(QString *error);

    void setClock(std::function<qint64()> nowMs);
    qint64 nowMs() const { return m_clock(); }
    // The services' first start on their data folder plus offsetSeconds, in
    // local time.
    QDateTime fromStart(qint64 offsetSeconds) const;
    QDateTime timeAt(qint64 ms) const { return QDateTime::fromMSecsSinceEpoch(ms); }

    // "http://127.0.0.1:<port>", known once the listener runs.
    void setHttpBase(const QString &base) { m_httpBase = base; }
    QString httpBase() const { return m_httpBase; }

    // The fixture's uid of a user; any other user gets one of its own that
    // stays the same, restarts included. A new uid is kept before it is
    // given: when it cannot be, none is given (a restart would give it to
    // another user) and the answer is false, with the reason.
    bool rtcUid(const QString &userId, quint32 *uid, QString *error);
    // The signalling uid of an account, the same for good; kept as rtcUid's.
    bool signallingUid(const QString &account, quint32 *uid, QString *error);

    TokenStore &tokens() { return m_tokens; }
    qint64 tokenLifetimeMs() const { return m_tokenLifetimeMs; }
    void setTokenLifetimeMs(qint64 ms) { m_tokenLifetimeMs = ms; }
    int deliveryDelayMs() const { return m_deliveryDelayMs; }
    void setDeliveryDelayMs(int ms) { m_deliveryDelayMs = qMax(0, ms); }
    // How much later than it is read the account's next board fetch is answered; 0 when not set.
    void delayNextBoardFetch(const QString &account, int ms) { m_boardFetchDelaysMs.insert(account, ms); }
    int takeBoardFetchDelayMs(const QString &account) { return m_boardFetchDelaysMs.take(account); }
    // The account's board saves of the shape are refused from now on; with
    // an empty id, those of the shape its next save names.
    void refuseBoardSaves(const QString &account, const QString &shapeId)
    {
        m_refusedBoardShapes[account].insert(shapeId);
    }
    // The account's board saves are all kept again.
    void keepBoardSaves(const QString &account) { m_refusedBoardShapes.remove(account); }
    // Whether the account's save of the shape is to be refused.
    bool refusesBoardSave(const QString &account, const QString &shapeId);

    // Changes the room's class and keeps it; when it cannot be kept the class
    // stays as it was and the answer is false, with the reason.
    bool updateClass(const QString &roomId, const std::function<void(ClassRecord &)> &change, QString *error);
    // The room's record without making one: a room nobody reported on.
    ClassRecord classRecordOf(const QString &roomId) const { return m_classes.value(roomId); }
    DocumentRecord *document(const QString &fileId);
    QList<DocumentRecord> &documents() { return m_documents; }
    QMap<QString, CourseVideo> &courseVideos() { return m_courseVideos; }
    // The key of a room's course video in courseVideos(), and where its bytes are kept.
    static QString courseVideoKey(const QString &roomId, const QString &name);
    QString courseVideoPath(const QString &roomId, const QString &name) const;

    // Values a test sets; empty means the default answer.
    QString sharedPicture(const QString &roomId) const { return m_sharedPictures.value(roomId); }
    void setSharedPicture(const QString &roomId, const QString &url) { m_sharedPictures.insert(roomId, url); }
    QJsonObject webPackage() const { return m_webPackage; }
    void setWebPackage(const QJsonObject &package) { m_webPackage = package; }
    QJsonObject latestUpdate() const { return m_latestUpdate; }
    void setLatestUpdate(const QJsonObject &update) { m_latestUpdate = update; }

    // Adds an entry to a journal list of "/state" ("checkIns", "logs", ...);
    // each list keeps its latest 1000 entries.
    void journal(const QString &list, const QJsonObject &entry);
    QJsonObject toJson() const;

private:
    // The name's uid in uids, a new one (kept) when it has none.
    bool uidOf(QHash<QString, quint32> &uids, const QString &name, quint32 first, quint32 *uid, QString *error);

    Fixture m_fixture;
    Settings m_settings;
    LessonRecords m_records;
    std::function<qint64()> m_clock;
    qint64 m_startMs;
    QString m_httpBase;
    QHash<QString, quint32> m_rtcUids;
    QHash<QString, quint32> m_signallingUids;
    TokenStore m_tokens;
    qint64 m_tokenLifetimeMs;
    int m_deliveryDelayMs = 0;
    QHash<QString, int> m_boardFetchDelaysMs; // by account
    QHash<QString, QSet<QString>> m_refusedBoardShapes; // by account; an empty id stands for the next save's shape
    QMap<QString, ClassRecord> m_classes;
    QList<DocumentRecord> m_documents;
    QMap<QString, CourseVideo> m_courseVideos;
    QHash<QString, QString> m_sharedPictures;
    QJsonObject m_webPackage;
    QJsonObject m_latestUpdate;
    QMap<QString, QJsonArray> m_journal;
};
