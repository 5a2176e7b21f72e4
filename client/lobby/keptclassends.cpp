#include "keptclassends.h"

#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/recordjournal.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray recordOf(const KeptClassEnds::End &end)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("userId"), end.userId}, {QStringLiteral("roomId"), end.roomId}})
        .toJson(QJsonDocument::Compact);
}

// Empty room id: not a record of ours.
KeptClassEnds::End endOf(quint64 key, const QByteArray &record)
{
    const QJsonObject object = QJsonDocument::fromJson(record).object();
    KeptClassEnds::End end;
    end.userId = object.value(QStringLiteral("userId")).toString();
    end.roomId = object.value(QStringLiteral("roomId")).toString();
    end.key = key;
    if (end.userId.isEmpty())
        end.roomId.clear();
    return end;
}

} // namespace

struct KeptClassEnds::Folder
{
    explicit Folder(const QString &path)
        : journal(path)
        , nextKey(journal.nextKey())
    { }

    RecordJournal journal;
    quint64 nextKey;
    // Everything the journal keeps, oldest first, and whether it was handed out.
    std::map<quint64, std::pair<End, bool>> kept;
};

QString KeptClassEnds::journalPath(const QString &userId)
{
    const QString folder = userWaitingDir(userId);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/classends.journal");
}

KeptClassEnds::KeptClassEnds() = default;

KeptClassEnds::~KeptClassEnds() = default;

KeptClassEnds::Folder *KeptClassEnds::folderOf(const QString &userId)
{
    const QString path = journalPath(userId);
    if (path.isEmpty())
        return nullptr;
    auto found = m_folders.find(path);
    if (found != m_folders.end())
        return found->second.get();
    auto made = std::make_unique<Folder>(path);
    for (const auto &record : made->journal.takeKept()) {
        const End end = endOf(record.first, record.second);
        if (end.roomId.isEmpty())
            made->journal.setAside(record.first, record.second, QStringLiteral("not a class end this client reads"));
        else
            made->kept.emplace(record.first, std::make_pair(end, false));
    }
    dropOldest(made.get(), nullptr);
    return m_folders.emplace(path, std::move(made)).first->second.get();
}

void KeptClassEnds::dropOldest(Folder *folder, std::vector<End> *dropped)
{
    while (folder->kept.size() > size_t(kMostKept)) {
        const auto oldest = folder->kept.begin();
        const End &end = oldest->second.first;
        TLOG_ERROR(QStringLiteral("more than %1 class ends wait in %2: the oldest, of room %3 asked by %4, is "
                                  "dropped and never reported")
                       .arg(kMostKept)
                       .arg(folder->journal.path(), end.roomId, end.userId));
        folder->journal.remove(end.key);
        if (dropped && oldest->second.second)
            dropped->push_back(end);
        folder->kept.erase(oldest);
    }
}

void KeptClassEnds::keep(End *end, std::vector<End> *dropped)
{
    end->key = 0;
    Folder *folder = folderOf(end->userId);
    if (!folder) {
        TLOG_ERROR(QStringLiteral("the end of the class of room %1 names no account: kept while the client runs only")
                       .arg(end->roomId));
        return;
    }
    end->key = folder->nextKey++;
    folder->journal.put(end->key, recordOf(*end));
    folder->kept.emplace(end->key, std::make_pair(*end, true));
    dropOldest(folder, dropped);
}

void KeptClassEnds::remove(const End &end)
{
    if (end.key == 0)
        return;
    Folder *folder = folderOf(end.userId);
    if (folder && folder->kept.erase(end.key) > 0)
        folder->journal.remove(end.key);
}

std::vector<KeptClassEnds::End> KeptClassEnds::takeUp(const QString &userId)
{
    std::vector<End> ends;
    Folder *folder = folderOf(userId);
    if (!folder)
        return ends;
    for (auto &kept : folder->kept) {
        if (kept.second.second || kept.second.first.userId != userId)
            continue;
        kept.second.second = true;
        ends.push_back(kept.second.first);
    }
    return ends;
}

bool KeptClassEnds::isOnDisk(const End &end) const
{
    const auto found = m_folders.find(journalPath(end.userId));
    return end.key != 0 && found != m_folders.end() && found->second->journal.isOnDisk(end.key);
}

void KeptClassEnds::flush()
{
    for (const auto &folder : m_folders)
        folder.second->journal.flush();
}
