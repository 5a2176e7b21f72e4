#include "boardfold.h"

#include "boardpages.h"
#include "storednames.h"

#include <QFile>
#include <QJsonDocument>

#include <fcntl.h>
#include <unistd.h>

namespace {

int openFile(const QString &path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
}

// The file's bytes from `from` up to `to`; false with errno set when they cannot all be read.
bool readRange(int fd, qint64 from, qint64 to, QByteArray *bytes)
{
    bytes->resize(int(to - from));
    for (qint64 done = 0; done < bytes->size();) {
        const ssize_t step = ::pread(fd, bytes->data() + done, size_t(bytes->size() - done), off_t(from + done));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            if (step == 0)
                errno = EIO;
            return false;
        }
        done += step;
    }
    return true;
}

bool copyRange(int from, qint64 start, qint64 end, int to)
{
    constexpr qint64 kPiece = kWritePieceBytes;
    QByteArray piece;
    for (qint64 at = start; at < end; at += kPiece) {
        if (!readRange(from, at, std::min(end, at + kPiece), &piece) || !writeInPieces(to, piece))
            return false;
    }
    return true;
}

// True, with that as the error, once the writer has let the board go (its
// end comes): the rest of the fold is work thrown away.
bool letGo(const BoardFold::Progress &progress, QString *error)
{
    const bool abandoned = progress.abandoned;
    if (abandoned)
        *error = QStringLiteral("the board was let go of");
    return abandoned;
}

} // namespace

BoardFold::Prepared BoardFold::prepare(const BoardFiles &files, qint64 journalBytes, std::shared_ptr<Progress> progress,
                                       const Sync &sync)
{
    Prepared prepared;
    prepared.progress = std::move(progress);
    prepared.carriedBytes = journalBytes;
    QString &error = prepared.error;
    BoardPages pages;
    // The last switch renamed its journal in without waiting for the folder:
    // that name must be on disk before this fold's files come beside it.
    if (!syncFolder(files.folder(), &error) || !files.readAnswered(journalBytes, &pages, &error)
        || letGo(*prepared.progress, &error))
        return prepared;
    const QByteArray snapshot = QJsonDocument(pages.toJson()).toJson(QJsonDocument::Indented);
    pages = BoardPages();
    if (letGo(*prepared.progress, &error) || !files.writeNextSnapshot(snapshot, &error, sync))
        return prepared;
    prepared.snapshotMd5 = BoardFiles::md5Hex(snapshot);
    prepared.snapshotBytes = snapshot.size();
    const int journal = openFile(files.journalPath(), O_RDONLY);
    const int next = openFile(files.nextJournalPath(), O_WRONLY | O_CREAT | O_TRUNC);
    bool written = journal >= 0 && next >= 0 && writeAll(next, BoardFiles::headerOf(prepared.snapshotMd5));
    // Carries what is answered meanwhile until what is left is little enough
    // to go over at the switch, where changes wait for it.
    while (written && !prepared.progress->abandoned) {
        const qint64 answered = prepared.progress->answeredBytes;
        if (answered - prepared.carriedBytes <= kSwitchBytes)
            break;
        written = copyRange(journal, prepared.carriedBytes, answered, next);
        prepared.carriedBytes = answered;
    }
    written = written && sync(next);
    if (!written)
        error = QStringLiteral("cannot write %1: %2").arg(files.nextJournalPath(), systemError());
    if (journal >= 0)
        ::close(journal);
    if (next >= 0)
        ::close(next);
    // Listed on disk before the switch renames the snapshot: the journal that
    // follows that snapshot must be there whenever it is.
    if (!written || !syncFolder(files.folder(), &error))
        files.removeNext();
    return prepared;
}

BoardFold::Switched BoardFold::switchIn(const BoardFiles &files, const Prepared &prepared, int journalFd,
                                        qint64 journalBytes, const QByteArray &lines, const Sync &sync)
{
    Switched switched;
    QByteArray carried;
    const int next = openFile(files.nextJournalPath(), O_RDWR | O_APPEND);
    errno = 0;
    const bool written = next >= 0 && readRange(journalFd, prepared.carriedBytes, journalBytes, &carried)
        && writeAll(next, carried + lines) && sync(next);
    if (!written || !files.renameNextSnapshot()) {
        switched.error
            = QStringLiteral("cannot switch the fold in: %1").arg(errno ? systemError() : QStringLiteral("not synced"));
        if (next >= 0)
            ::close(next);
        files.removeNext();
        return switched;
    }
    switched.done = true;
    switched.fd = next;
    switched.bytes = ::lseek(next, 0, SEEK_END);
    // Until the folder lists the new snapshot, a crash brings the old one
    // back, with the journal that follows it: the lines are not in that.
    const int folder = openFile(files.folder(), O_RDONLY | O_DIRECTORY);
    errno = 0;
    if (folder < 0 || !sync(folder)) {
        switched.folderUnsynced = true;
        switched.error = QStringLiteral("cannot sync the folder %1: %2")
                             .arg(files.folder(), errno ? systemError() : QStringLiteral("not synced"));
    }
    if (folder >= 0)
        ::close(folder);
    if (!files.renameNextJournal())
        switched.notRenamed = systemError();
    return switched;
}
