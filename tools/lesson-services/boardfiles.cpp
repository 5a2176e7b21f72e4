#include "boardfiles.h"

#include "boardchange.h"
#include "boardpages.h"
#include "servicelog.h"
#include "storednames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool isHeader(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object().value(QStringLiteral("follows")).isString();
}

// Cuts the file back to its first bytes, durably.
bool cutFile(const QString &path, qint64 bytes, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    const bool cut = fd >= 0 && ::ftruncate(fd, bytes) == 0 && ::fdatasync(fd) == 0;
    if (!cut)
        *error = QStringLiteral("cannot cut %1 back: %2").arg(path, systemError());
    if (fd >= 0)
        ::close(fd);
    return cut;
}

// What the lines of a journal from its header on read as: applied to pages
// (which may be null) up to the end of the last one that reads.
struct JournalLines
{
    qint64 readBytes = 0; // up to the end of the last line that reads
    int unreadLine = 0; // the number of a line that does not read; 0 when all do
    bool cutShort = false; // it ends in a line without its '\n'
};

JournalLines applyLines(const QByteArray &bytes, qint64 from, BoardPages *pages)
{
    JournalLines lines;
    int line = 2;
    for (; from < bytes.size(); ++line) {
        const qint64 end = bytes.indexOf('\n', from);
        if (end < 0) {
            lines.cutShort = true;
            break;
        }
        BoardChange change;
        if (!BoardChange::fromLine(bytes.mid(from, end - from), &change)) {
            lines.unreadLine = line;
            break;
        }
        if (pages)
            change.applyTo(pages);
        from = end + 1;
    }
    lines.readBytes = from;
    return lines;
}

} // namespace

// The journal that follows the snapshot, as read, and what is left over beside it.
struct BoardFiles::Journal
{
    QString path; // empty when none follows the snapshot
    QByteArray bytes;
    qint64 readBytes = 0; // up to the end of the last line that reads
    int unreadLine = 0; // a line that does not read, set aside with the rest; 0 when none
    bool cutShort = false;
    QStringList leftOver; // files to remove
};

BoardFiles::BoardFiles(const QString &boardsFolder, const QString &name)
    : m_boardsFolder(boardsFolder)
    , m_snapshotPath(QDir(boardsFolder).filePath(name + QStringLiteral(".json")))
    , m_journalPath(QDir(boardsFolder).filePath(name + QStringLiteral(".journal")))
{ }

QString BoardFiles::folder() const
{
    return QFileInfo(m_snapshotPath).absolutePath();
}

QByteArray BoardFiles::md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QByteArray BoardFiles::headerOf(const QByteArray &snapshotMd5)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("follows"), QString::fromLatin1(snapshotMd5)}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

bool BoardFiles::read(BoardPages *pages, OnDisk *onDisk, QString *error) const
{
    BoardPages read;
    QByteArray snapshot;
    if (!readSnapshot(pages ? &read : nullptr, &snapshot, error))
        return false;
    const QByteArray snapshotMd5 = md5Hex(snapshot);
    Journal journal;
    if (!findJournal(snapshotMd5, &journal, error))
        return false;
    if (!journal.path.isEmpty()) {
        const JournalLines lines = applyLines(journal.bytes, headerOf(snapshotMd5).size(), pages ? &read : nullptr);
        journal.readBytes = lines.readBytes;
        journal.unreadLine = lines.unreadLine;
        journal.cutShort = lines.cutShort;
    }
    if (!tidy(journal, error))
        return false;
    *onDisk = {snapshotMd5, snapshot.size(), journal.readBytes};
    if (pages)
        *pages = std::move(read);
    return true;
}

bool BoardFiles::readAnswered(qint64 journalBytes, BoardPages *pages, QString *error) const
{
    QByteArray snapshot;
    QByteArray journal;
    if (!readSnapshot(pages, &snapshot, error) || !readWholeFile(m_journalPath, &journal, error))
        return false;
    journal.truncate(journalBytes);
    const QByteArray header = headerOf(md5Hex(snapshot));
    if (!journal.startsWith(header)) {
        *error = QStringLiteral("the board journal %1 does not follow its snapshot").arg(m_journalPath);
        return false;
    }
    if (applyLines(journal, header.size(), pages).readBytes != journalBytes) {
        *error
            = QStringLiteral("the board journal %1 does not read up to byte %2").arg(m_journalPath).arg(journalBytes);
        return false;
    }
    return true;
}

bool BoardFiles::readSnapshot(BoardPages *pages, QByteArray *bytes, QString *error) const
{
    if (!readWholeFile(m_snapshotPath, bytes, error))
        return false;
    if (!pages || bytes->isEmpty())
        return true;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    QString reason = parseError.errorString();
    if (!document.isObject() || !BoardPages::fromJson(document.object(), pages, &reason)) {
        *error = QStringLiteral("the board file %1 does not read: %2").arg(m_snapshotPath, reason);
        return false;
    }
    return true;
}

bool BoardFiles::findJournal(const QByteArray &snapshotMd5, Journal *journal, QString *error) const
{
    QByteArray current;
    QByteArray next;
    if (!readWholeFile(m_journalPath, &current, error) || !readWholeFile(nextJournalPath(), &next, error))
        return false;
    const QByteArray header = headerOf(snapshotMd5);
    if (QFileInfo::exists(nextSnapshotPath()))
        journal->leftOver << nextSnapshotPath();
    if (current.startsWith(header)) {
        journal->path = m_journalPath;
        journal->bytes = current;
        if (QFileInfo::exists(nextJournalPath()))
            journal->leftOver << nextJournalPath();
        return true;
    }
    // A fold's switch that ended between its snapshot and its journal: the
    // next journal follows the snapshot, and is renamed over the journal.
    if (next.startsWith(header)) {
        journal->path = nextJournalPath();
        journal->bytes = next;
        return true;
    }
    if (QFileInfo::exists(nextJournalPath()))
        journal->leftOver << nextJournalPath();
    if (!QFileInfo::exists(m_journalPath))
        return true;
    const int headerEnd = current.indexOf('\n');
    if (headerEnd >= 0 && !isHeader(current.left(headerEnd))) {
        *error = QStringLiteral("the board journal %1 does not name the snapshot it follows").arg(m_journalPath);
        return false;
    }
    if (headerEnd >= 0) {
        qCInfo(lcServices).noquote() << "board journal" << m_journalPath
                                     << "follows an earlier snapshot, which holds its changes: removed";
    }
    journal->leftOver << m_journalPath; // else cut short before its first change
    return true;
}

bool BoardFiles::tidy(const Journal &journal, QString *error) const
{
    if (journal.unreadLine && !setAside(journal.bytes.mid(journal.readBytes), journal.unreadLine, error))
        return false;
    if (journal.cutShort) {
        qCInfo(lcServices).noquote() << "board journal" << journal.path
                                     << "ends in a change cut short:" << journal.bytes.size() - journal.readBytes
                                     << "bytes left out";
    }
    if (!journal.path.isEmpty() && journal.readBytes < journal.bytes.size()
        && !cutFile(journal.path, journal.readBytes, error))
        return false;
    bool renamed = false;
    if (journal.path == nextJournalPath()) {
        if (!renameNextJournal()) {
            *error = QStringLiteral("cannot rename %1: %2").arg(journal.path, systemError());
            return false;
        }
        renamed = true;
    }
    for (const QString &path : journal.leftOver) {
        if (!QFile::remove(path)) {
            *error = QStringLiteral("cannot remove %1").arg(path);
            return false;
        }
    }
    const bool folderChanged = renamed || !journal.leftOver.isEmpty();
    return !folderChanged || syncFolder(folder(), error);
}

bool BoardFiles::fold(QString *error) const
{
    BoardPages pages;
    OnDisk onDisk;
    if (!read(&pages, &onDisk, error))
        return false;
    if (onDisk.journalBytes == 0)
        return true;
    // The journal goes only once the snapshot that holds its changes is on disk.
    if (!writeNextSnapshot(QJsonDocument(pages.toJson()).toJson(QJsonDocument::Indented), error))
        return false;
    if (!renameNextSnapshot()) {
        *error = QStringLiteral("cannot rename %1: %2").arg(nextSnapshotPath(), systemError());
        removeNext();
        return false;
    }
    if (!syncFolder(folder(), error))
        return false;
    if (!QFile::remove(m_journalPath)) {
        *error = QStringLiteral("cannot remove %1").arg(m_journalPath);
        return false;
    }
    return syncFolder(folder(), error);
}

bool BoardFiles::writeNextSnapshot(const QByteArray &bytes, QString *error, const FileSync &sync) const
{
    return writeSyncedFile(nextSnapshotPath(), bytes, error, sync);
}

int BoardFiles::createJournal(const QByteArray &snapshotMd5, QString *error) const
{
    if (!QDir().mkpath(folder())) {
        *error = QStringLiteral("cannot make the folder %1").arg(folder());
        return -1;
    }
    // Never over a journal that is there: its changes would be lost.
    const int fd
        = ::open(QFile::encodeName(m_journalPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(m_journalPath, systemError());
        return -1;
    }
    // A journal its folder does not list after a crash would take its changes
    // with it; so would a room folder the boards folder does not list.
    const QString dataFolder = QFileInfo(m_boardsFolder).absolutePath();
    if (!writeAll(fd, headerOf(snapshotMd5)) || ::fdatasync(fd) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(m_journalPath, systemError());
    } else if (syncFolder(folder(), error) && syncFolder(m_boardsFolder, error) && syncFolder(dataFolder, error)) {
        return fd;
    }
    // It holds no change yet: a later try makes it anew.
    ::close(fd);
    ::unlink(QFile::encodeName(m_journalPath).constData());
    return -1;
}

bool BoardFiles::renameNextSnapshot() const
{
    return ::rename(QFile::encodeName(nextSnapshotPath()).constData(), QFile::encodeName(m_snapshotPath).constData())
        == 0;
}

bool BoardFiles::renameNextJournal() const
{
    return ::rename(QFile::encodeName(nextJournalPath()).constData(), QFile::encodeName(m_journalPath).constData())
        == 0;
}

void BoardFiles::removeNext() const
{
    QFile::remove(nextSnapshotPath());
    QFile::remove(nextJournalPath());
}

bool BoardFiles::setAside(const QByteArray &rest, int line, QString *error) const
{
    const QString path = m_journalPath + QStringLiteral(".unread-") + QString::fromLatin1(md5Hex(rest).left(8));
    if (!saveWholeFile(path, rest, error))
        return false;
    qCWarning(lcServices).noquote() << "line" << line << "of the board journal" << m_journalPath
                                    << "does not read as a change: the lines before it are kept, it and the"
                                    << rest.size() << "bytes from it on are set aside in" << path;
    return true;
}
