#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class RecordJournal;

// The ends of class a teacher asked for and the services have not taken yet,
// written to the asking account's waiting folder as they are made, so that a
// client that is closed, killed or loses its power hands them out again at
// that account's next login. At most kMostKept per folder: past it the oldest
// is dropped, logged. A record that cannot be read is set aside, logged.
//
// An end is reported only while its class can still run: the services end a
// room's class when they get its end, whichever lesson of the room that is,
// so an end kept past its own class would end the room's next lesson. Each
// end knows when it was asked and, when its class had a planned length, how
// long it could still run then (the class clock ends such a class once its
// grace period is over); one past either bound is set aside. Both are read
// on this machine's clock alone: the lesson's times carry no zone, and read
// in the machine's they are hours off the class's.
class KeptClassEnds
{
public:
    static constexpr int kMostKept = 200;
    // However long its class was planned, none runs a day.
    static constexpr qint64 kLongestKeptMs = 24LL * 3600 * 1000;
    // How far this machine's clock may be set between an end's asking and its
    // judging before a class's last minutes are taken for over.
    static constexpr qint64 kClockSlackMs = 10LL * 60 * 1000;

    // Milliseconds since the epoch, UTC.
    using Clock = std::function<qint64()>;

    struct End
    {
        QString userId;
        QString roomId;
        quint64 key = 0; // 0: not on disk
        qint64 askedAtMs = 0; // 0: not known (kept by an earlier version)
        // How long its class could still run from when it was asked; negative
        // once past its end, none when no clock ends the class.
        std::optional<qint64> classLeftMs = std::nullopt;
        // Kept by an earlier version, whose bound of the class was the
        // lesson's times read in this machine's zone.
        bool boundByZonelessTimes = false;
    };

    // The file the account's ends are kept in; empty for no account.
    static QString journalPath(const QString &userId);
    // Why the end can no longer belong to a class that runs at nowMs; empty
    // while it can. An end whose age is not known is taken for too old: the
    // harm of a late end (a lesson ended before it starts) outweighs that of
    // an end not sent (a class the services hold as running after it ran).
    static QString whyTooOld(const End &end, qint64 nowMs);

    // The clock's default is the machine's.
    explicit KeptClassEnds(Clock nowMs = Clock());
    // Waits until what was kept is on the disk.
    ~KeptClassEnds();

    // Writes the end, stamped with the time it is asked, to its account's
    // folder and gives it its key (0 when the account has none). Ends dropped
    // to make room are added to dropped.
    void keep(End *end, std::vector<End> *dropped);
    void remove(const End &end);
    // The account's ends that earlier runs kept, each handed out once a run;
    // those too old are set aside instead.
    std::vector<End> takeUp(const QString &userId);
    // Sets the end aside, logged, when it is too old to report (whyTooOld).
    bool setAsideIfTooOld(const End &end);
    // Whether the end would be handed out at its account's next login if
    // the client ended now: false for an end kept in memory only.
    bool isOnDisk(const End &end) const;
    // Waits until every end kept and removed so far is on the disk.
    void flush();

private:
    struct Folder;
    Folder *folderOf(const QString &userId);
    void dropOldest(Folder *folder, std::vector<End> *dropped);

    Clock m_nowMs;
    // By journal path: two accounts whose ids make one folder name share it.
    std::map<QString, std::unique_ptr<Folder>> m_folders;
};
