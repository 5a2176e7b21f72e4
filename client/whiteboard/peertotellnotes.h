#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class RecordJournal;

// The files of an account's boards whose changes the board service took
// while the peer may never have had them live, kept until a board that told
// its peer of them closes. With a waiting folder they are kept on disk, in a
// file of the account's own there, so that a client killed before then, once
// or many times, tells the peer at its next start. A note older than a class
// can run is dropped when read: by then the peer has fetched the board anew.
// An account keeps at most kMaxNotes, its newest: a client notes a handful a
// day, so only a planted or runaway file holds more, and reading one costs
// time in proportion to its size. GUI thread.
class PeerToTellNotes
{
public:
    static constexpr int kMaxNotes = 1000;

    // An account's folder of kept changes; an empty text keeps its notes in memory only.
    using WaitingDir = std::function<QString(const QString &userId)>;

    PeerToTellNotes(WaitingDir waitingDir, std::function<qint64()> wallClockMs, qint64 keepForMs);
    ~PeerToTellNotes();
    PeerToTellNotes(const PeerToTellNotes &) = delete;
    PeerToTellNotes &operator=(const PeerToTellNotes &) = delete;

    // The name of an account's file: a digest, so that no text a server gave
    // chooses where a file lands.
    static QString fileName(const QString &userId);

    void note(const QString &userId, const QString &roomId, const QString &type, const QString &fileId);
    // The files noted for the board, in order.
    QStringList fileIds(const QString &userId, const QString &roomId, const QString &type);
    void told(const QString &userId, const QString &roomId, const QString &type, const QStringList &fileIds);

private:
    // A file of one board: what a note names.
    struct BoardFile
    {
        QString roomId;
        QString type;
        QString fileId;

        bool operator==(const BoardFile &other) const;
        friend uint qHash(const BoardFile &file, uint seed = 0)
        {
            return qHash(file.fileId, qHash(file.type, qHash(file.roomId, seed)));
        }
    };
    struct Note
    {
        quint64 key = 0;
        BoardFile file;
        qint64 takenAtMs = 0;

        bool isOf(const QString &room, const QString &writingType) const;
    };
    struct Account
    {
        QString path; // empty: in memory only
        std::unique_ptr<RecordJournal> journal; // opened once there is a file
        std::vector<Note> notes; // oldest first
        QSet<BoardFile> files; // those the notes name
        quint64 nextKey = 1;
    };

    // The account's notes, read from its file the first time they are asked for.
    Account &account(const QString &userId);
    void readKept(Account &account, const QString &userId);
    // Forgets the oldest notes past kMaxNotes, on disk too.
    static void keepWithinBound(Account &account);
    static QByteArray toRecord(const QString &userId, const Note &note);
    static bool fromRecord(const QByteArray &record, const QString &userId, Note &note);

    const WaitingDir m_waitingDir;
    const std::function<qint64()> m_wallClockMs;
    const qint64 m_keepForMs;
    std::map<QString, Account> m_accounts;
};
