/*
 * Keeps class ends in one journal per account folder, with a copy of each journal's content in
 * memory. folderOf opens a journal at its first use and sorts out the records it cannot read;
 * keep, takeUp, remove and setAsideIfTooOld go through it and change the copy and the journal
 * together. The key that keep assigns ties an end to its record, so callers must pass back an End
 * that carries it.
 */
#include "keptclassends.h"

#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/recordjournal.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kAskedAt = QStringLiteral("askedAt");
const QString kClassLeft = QStringLiteral("classLeft");
// Kept by earlier versions only.
const QString kClassEndsBy = QStringLiteral("classEndsBy");

// Times are stored as JSON doubles. The time left is written only when there is one, so that a
// missing field reads back as none.
QByteArray recordOf(const KeptClassEnds::End &end)
{
    QJsonObject object {{QStringLiteral("userId"), end.userId},
                        {QStringLiteral("roomId"), end.roomId},
                        {kAskedAt, double(end.askedAtMs)}};
    if (end.classLeftMs)
        object.insert(kClassLeft, double(*end.classLeftMs));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A count of ms as a record keeps it; none for one that is not a whole
// number a double holds exactly.
std::optional<qint64> msOf(const QJsonValue &value)
{
    constexpr double kLargestExact = 9007199254740992.0; // 2^53
    const double ms = value.toDouble(kLargestExact * 2);
    if (!(ms >= -kLargestExact && ms <= kLargestExact) || ms != double(qint64(ms)))
        return std::nullopt;
    return qint64(ms);
}

// A time in ms since the epoch as a record keeps it; 0 for none.
qint64 timeOf(const QJsonValue &value)
{
    const std::optional<qint64> ms = msOf(value);
    return ms && *ms > 0 ? *ms : 0;
}

// Empty room id: not a record of ours.
KeptClassEnds::End endOf(quint64 key, const QByteArray &record)
{
    // Bytes that are not a JSON object give an empty object here, so both ids come out empty.
    const QJsonObject object = QJsonDocument::fromJson(record).object();
    KeptClassEnds::End end;
    end.userId = object.value(QStringLiteral("userId")).toString();
    end.roomId = object.value(QStringLiteral("roomId")).toString();
    end.askedAtMs = timeOf(object.value(kAskedAt));
    end.classLeftMs = msOf(object.value(kClassLeft));
    end.boundByZonelessTimes = !end.classLeftMs && object.contains(kClassEndsBy);
    end.key = key;
    // An end without an account could not be handed out to anyone, so it is marked unreadable by
    // the same sign.
    if (end.userId.isEmpty())
        end.roomId.clear();
    return end;
}

QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate);
}

} // namespace

struct KeptClassEnds::Folder
{
    // Keys go on from the journal's own count, so new ends do not take the key of a kept one. The
    // journal must stay declared before nextKey, as members are initialised in declared order.
    explicit Folder(const QString &path)
        : journal(path)
        , nextKey(journal.nextKey())
    { }

    struct Kept
    {
        End end;
        QByteArray record; // as the journal keeps it
        // Set once a caller of this run holds the end, through keep or takeUp.
        bool handedOut = false;
    };

    RecordJournal journal;
    quint64 nextKey;
    // Everything the journal keeps, oldest first.
    std::map<quint64, Kept> kept;
};

QString KeptClassEnds::journalPath(const QString &userId)
{
    const QString folder = userWaitingDir(userId);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/classends.journal");
}

QString KeptClassEnds::whyTooOld(const End &end, qint64 nowMs)
{
    if (end.askedAtMs <= 0)
        return QStringLiteral("kept without the time it was asked (by an earlier version): its class may be long "
                              "over");
    if (end.boundByZonelessTimes)
        return QStringLiteral("kept by an earlier version, which bounded its class by the lesson's times read in "
                              "this machine's zone: its class may be long over");
    // A time up to 10 minutes ahead of now is let through as a small clock correction.
    if (end.askedAtMs > nowMs + kClockSlackMs)
        return QStringLiteral("asked at %1, later than now (%2): the clock was set back, its age is not known")
            .arg(timeText(end.askedAtMs), timeText(nowMs));
    // The only upper bound on age for an end whose class has no clock.
    if (nowMs - end.askedAtMs > kLongestKeptMs)
        return QStringLiteral("asked at %1, more than a day ago").arg(timeText(end.askedAtMs));
    // Asked at 10:00 with 30 minutes left, an end can be reported until 10:40, slack included;
    // asked 5 minutes past the class's end (-5), until 10:05.
    if (end.classLeftMs && nowMs > end.askedAtMs + *end.classLeftMs + kClockSlackMs)
        return QStringLiteral("asked at %1 for a class that could run only until %2")
            .arg(timeText(end.askedAtMs), timeText(end.askedAtMs + *end.classLeftMs));
    return QString();
}

KeptClassEnds::KeptClassEnds(Clock nowMs)
    : m_nowMs(nowMs ? std::move(nowMs) : Clock(&QDateTime::currentMSecsSinceEpoch))
{ }

// Defined here, where Folder is complete, since the map's unique_ptr members need that to destroy
// it.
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
    // However many there are, set aside at once.
    std::vector<RecordJournal::Aside> asides;
    for (const auto &record : made->journal.takeKept()) {
        const End end = endOf(record.first, record.second);
        if (end.roomId.isEmpty())
            asides.push_back({record.first, record.second, QStringLiteral("not a class end this client reads")});
        else
            made->kept.emplace(record.first, Folder::Kept {end, record.second, false});
    }
    made->journal.setAside(asides);
    // No list is passed: the ends just read have not been handed out, so no caller holds one that
    // would need dropping.
    dropOldest(made.get(), nullptr);
    return m_folders.emplace(path, std::move(made)).first->second.get();
}

void KeptClassEnds::dropOldest(Folder *folder, std::vector<End> *dropped)
{
    if (folder->kept.size() <= size_t(kMostKept))
        return;
    // A file kept by another run may hold any number: dropped at once, told in one line.
    const End oldest = folder->kept.begin()->second.end;
    std::vector<quint64> keys;
    // The map is ordered by key, so begin is the oldest: with 203 kept, the first three go.
    while (folder->kept.size() > size_t(kMostKept)) {
        const auto kept = folder->kept.begin();
        keys.push_back(kept->first);
        // Only an end that a caller holds is told back; one still waiting for takeUp is unknown
        // outside.
        if (dropped && kept->second.handedOut)
            dropped->push_back(kept->second.end);
        folder->kept.erase(kept);
    }
    TLOG_ERROR(QStringLiteral("more than %1 class ends wait in %2: the oldest %3, from the one of room %4 asked by "
                              "%5 on, are dropped and never reported")
                   .arg(kMostKept)
                   .arg(folder->journal.path())
                   .arg(keys.size())
                   .arg(oldest.roomId, oldest.userId));
    folder->journal.remove(keys);
}

void KeptClassEnds::keep(End *end, std::vector<End> *dropped)
{
    // Reset first, so that an end without an account leaves with key 0, which remove, isOnDisk and
    // setAsideIfTooOld take for memory only.
    end->key = 0;
    end->askedAtMs = m_nowMs();
    Folder *folder = folderOf(end->userId);
    if (!folder) {
        TLOG_ERROR(QStringLiteral("the end of the class of room %1 names no account: kept while the client runs only")
                       .arg(end->roomId));
        return;
    }
    end->key = folder->nextKey++;
    const QByteArray record = recordOf(*end);
    folder->journal.put(end->key, record);
    // Marked as handed out, since the caller already has it; a takeUp later in the same run would
    // otherwise return it a second time.
    folder->kept.emplace(end->key, Folder::Kept {*end, record, true});
    // Runs after the insert, so the new end counts: the 201st pushes out the oldest, not itself.
    dropOldest(folder, dropped);
}

void KeptClassEnds::remove(const End &end)
{
    if (end.key == 0)
        return;
    // An end already dropped or set aside is no longer in the map, and the journal is then left
    // alone.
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
    // Copied out first, because setAsideIfTooOld erases from the map this loop walks.
    std::vector<End> candidates;
    for (auto &kept : folder->kept) {
        // Ends of another account that shares the folder stay unmarked, for that account's own
        // call.
        if (kept.second.handedOut || kept.second.end.userId != userId)
            continue;
        kept.second.handedOut = true;
        candidates.push_back(kept.second.end);
    }
    for (const End &end : candidates) {
        if (!setAsideIfTooOld(end))
            ends.push_back(end);
    }
    return ends;
}

bool KeptClassEnds::setAsideIfTooOld(const End &end)
{
    const QString why = whyTooOld(end, m_nowMs());
    if (why.isEmpty())
        return false;
    const QString told = QStringLiteral("the end of the class of room %1 asked by %2 is not reported: %3")
                             .arg(end.roomId, end.userId, why);
    // The journal gets the original record and the reason. An end kept in memory only, or no
    // longer in the map, has no record to move and is just logged; the answer is true either way,
    // so the caller must not report it.
    if (Folder *folder = end.key == 0 ? nullptr : folderOf(end.userId)) {
        const auto kept = folder->kept.find(end.key);
        if (kept != folder->kept.end()) {
            folder->journal.setAside(end.key, kept->second.record, told);
            folder->kept.erase(kept);
            return true;
        }
    }
    TLOG_ERROR(told);
    return true;
}

bool KeptClassEnds::isOnDisk(const End &end) const
{
    // Looks only among folders already opened and opens none itself; an account not used in this
    // run gives false.
    const auto found = m_folders.find(journalPath(end.userId));
    return end.key != 0 && found != m_folders.end() && found->second->journal.isOnDisk(end.key);
}

void KeptClassEnds::flush()
{
    for (const auto &folder : m_folders)
        folder.second->journal.flush();
}
