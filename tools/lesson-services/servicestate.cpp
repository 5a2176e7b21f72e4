#include "servicestate.h"

#include "servicelog.h"

#include <QDir>

namespace {
constexpr int kJournalLength = 1000;
// Uids of users outside the fixture start here, clear of the fixture's.
constexpr quint32 kFirstGuestRtcUid = 900001;
constexpr quint32 kFirstSignallingUid = 500001;
} // namespace

ServiceState::ServiceState(const Fixture &fixture, const Settings &settings)
    : m_fixture(fixture)
    , m_settings(settings)
    , m_records(QDir(settings.dataDir).filePath(QStringLiteral("lesson-records.json")))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_startMs(m_clock())
    , m_tokenLifetimeMs(settings.tokenLifetimeMs)
{
    for (const FixtureUser &user : m_fixture.users)
        m_rtcUids.insert(user.userId, user.rtcUid);
    for (const FixtureDocument &document : m_fixture.documents)
        m_documents.append(DocumentRecord {document, 0});
}

QString ServiceState::dataPath(const QString &relative) const
{
    return QDir(m_settings.dataDir).filePath(relative);
}

bool ServiceState::restoreKept(QString *error)
{
    LessonRecords::Records kept;
    if (!m_records.read(&kept, error))
        return false;
    if (kept.startMs > 0)
        m_startMs = kept.startMs;
    m_classes = kept.classes;
    for (auto it = kept.rtcUids.constBegin(); it != kept.rtcUids.constEnd(); ++it)
        m_rtcUids.insert(it.key(), it.value());
    m_signallingUids = kept.signallingUids;
    const qint64 now = nowMs();
    for (auto it = kept.tokens.constBegin(); it != kept.tokens.constEnd(); ++it) {
        if (it.value().expiresMs > now)
            m_tokens.restore(it.key(), it.value());
    }
    return true;
}

bool ServiceState::keep(QString *error)
{
    LessonRecords::Records records;
    records.startMs = m_startMs;
    records.classes = m_classes;
    records.rtcUids = m_rtcUids;
    records.signallingUids = m_signallingUids;
    records.tokens = m_tokens.byHash();
    return m_records.write(records, nowMs(), error);
}

bool ServiceState::updateClass(const QString &roomId, const std::function<void(ClassRecord &)> &change, QString *error)
{
    const QMap<QString, ClassRecord> before = m_classes;
    change(m_classes[roomId]);
    if (keep(error))
        return true;
    m_classes = before;
    return false;
}

void ServiceState::setClock(std::function<qint64()> nowMs)
{
    m_clock = std::move(nowMs);
    m_startMs = m_clock();
    QString error;
    if (!keep(&error))
        qCWarning(lcServices).noquote() << "the schedule's new start is not kept:" << error;
}

QDateTime ServiceState::fromStart(qint64 offsetSeconds) const
{
    return QDateTime::fromMSecsSinceEpoch(m_startMs + offsetSeconds * 1000);
}

bool ServiceState::rtcUid(const QString &userId, quint32 *uid, QString *error)
{
    return uidOf(m_rtcUids, userId, kFirstGuestRtcUid, uid, error);
}

bool ServiceState::signallingUid(const QString &account, quint32 *uid, QString *error)
{
    return uidOf(m_signallingUids, account, kFirstSignallingUid, uid, error);
}

bool ServiceState::uidOf(QHash<QString, quint32> &uids, const QString &name, quint32 first, quint32 *uid,
                         QString *error)
{
    auto it = uids.constFind(name);
    if (it != uids.constEnd()) {
        *uid = it.value();
        return true;
    }
    const quint32 given = first + quint32(uids.size());
    uids.insert(name, given);
    if (!keep(error)) {
        uids.remove(name);
        return false;
    }
    *uid = given;
    return true;
}

ServiceState::DocumentRecord *ServiceState::document(const QString &fileId)
{
    for (DocumentRecord &record : m_documents) {
        if (record.document.fileId == fileId)
            return &record;
    }
    return nullptr;
}

QString ServiceState::courseVideoKey(const QString &roomId, const QString &name)
{
    return roomId + QLatin1Char('/') + name;
}

QString ServiceState::courseVideoPath(const QString &roomId, const QString &name) const
{
    return dataPath(QStringLiteral("videos/%1/%2").arg(roomId, name));
}

bool ServiceState::refusesBoardSave(const QString &account, const QString &shapeId)
{
    const auto refused = m_refusedBoardShapes.find(account);
    if (refused == m_refusedBoardShapes.end())
        return false;
    if (refused->contains(shapeId))
        return true;
    if (!refused->remove(QString()))
        return false;
    refused->insert(shapeId);
    return true;
}

void ServiceState::journal(const QString &list, const QJsonObject &entry)
{
    QJsonArray &entries = m_journal[list];
    if (entries.size() >= kJournalLength)
        entries.removeFirst();
    entries.append(entry);
}

QJsonObject ServiceState::toJson() const
{
    QJsonObject state;
    QJsonObject classes;
    for (auto it = m_classes.constBegin(); it != m_classes.constEnd(); ++it)
        classes.insert(it.key(), it.value().status);
    state.insert(QStringLiteral("classStatus"), classes);

    QJsonArray videos;
    for (auto it = m_courseVideos.constBegin(); it != m_courseVideos.constEnd(); ++it) {
        videos.append(QJsonObject {{QStringLiteral("key"), it.key()},
                                   {QStringLiteral("roomId"), it.value().roomId},
                                   {QStringLiteral("held"), it.value().held},
                                   {QStringLiteral("size"), it.value().size},
                                   {QStringLiteral("registered"), it.value().registered},
                                   {QStringLiteral("isLast"), it.value().isLast}});
    }
    state.insert(QStringLiteral("courseVideos"), videos);

    for (auto it = m_journal.constBegin(); it != m_journal.constEnd(); ++it)
        state.insert(it.key(), it.value());
    return state;
}
