#pragma once

#include <QString>

#include <map>
#include <memory>
#include <vector>

class RecordJournal;

// The ends of class a teacher asked for and the services have not taken yet,
// written to the asking account's waiting folder as they are made, so that a
// client that is closed, killed or loses its power hands them out again at
// that account's next login. At most kMostKept per folder: past it the oldest
// is dropped, logged. A record that cannot be read is set aside, logged.
class KeptClassEnds
{
public:
    static constexpr int kMostKept = 200;

    struct End
    {
        QString userId;
        QString roomId;
        quint64 key = 0; // 0: not on disk
    };

    // The file the account's ends are kept in; empty for no account.
    static QString journalPath(const QString &userId);

    KeptClassEnds();
    // Waits until what was kept is on the disk.
    ~KeptClassEnds();

    // Writes the end to its account's folder and gives it its key (0 when the
    // account has none). Ends dropped to make room are added to dropped.
    void keep(End *end, std::vector<End> *dropped);
    void remove(const End &end);
    // The account's ends that earlier runs kept, each handed out once a run.
    std::vector<End> takeUp(const QString &userId);
    // Whether the end would be handed out at its account's next login if
    // the client ended now: false for an end kept in memory only.
    bool isOnDisk(const End &end) const;
    // Waits until every end kept and removed so far is on the disk.
    void flush();

private:
    struct Folder;
    Folder *folderOf(const QString &userId);
    void dropOldest(Folder *folder, std::vector<End> *dropped);

    // By journal path: two accounts whose ids make one folder name share it.
    std::map<QString, std::unique_ptr<Folder>> m_folders;
};
