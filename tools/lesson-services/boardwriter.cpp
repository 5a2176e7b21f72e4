/*
 * Appends changes to the boards' journals on one thread and prepares folds on another. write joins
 * the lines of the jobs it is given per board, so that they share one sync and one result, and
 * then hands the callbacks back. A journal that outgrows foldAtBytes is posted to m_folds; the
 * finished fold wakes the first thread, which switches it in, along with new lines if there are
 * some. m_boards and m_folding belong to that first thread until the destructor has stopped it,
 * and a running fold is told of progress through its atomics.
 */
#include "boardwriter.h"

#include "servicelog.h"
#include "storednames.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the last step failed: a sync of ours may fail without saying why.
QString failureReason()
{
    // Meaningful only when errno was set to 0 before the step; otherwise an older failure would be
    // named.
    return errno ? systemError() : QStringLiteral("not synced");
}

} // namespace

bool BoardWriter::syncData(int fd)
{
    struct stat status
    {
    };
    // A folder's entries are not its data: only a whole sync makes them durable.
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
        return ::fsync(fd) == 0;
    return ::fdatasync(fd) == 0;
}

BoardWriter::Board BoardWriter::Board::of(const BoardFiles::OnDisk &onDisk)
{
    Board board;
    board.bytes = onDisk.journalBytes;
    board.snapshotMd5 = onDisk.snapshotMd5;
    board.snapshotBytes = onDisk.snapshotBytes;
    // Counted from zero, not from the journal's present size, so a journal that was already long
    // when read is due at once.
    board.foldAtBytes = board.foldStep();
    return board;
}

BoardWriter::BoardWriter(const QString &boardsFolder, Sync sync, Sync foldSync, std::function<void()> finishedWaiting)
    : m_folder(boardsFolder)
    , m_sync(std::move(sync))
    , m_foldSync(std::move(foldSync))
    , m_folds(
          "board-folds", decltype(m_folds)::AtStop::DropThem, [this](std::vector<Fold> &folds) { runFolds(folds); },
          [this] { m_jobs.wake(); })
    , m_jobs(
          "board-writer", decltype(m_jobs)::AtStop::RunThem, [this](std::vector<Job> &jobs) { write(jobs); },
          std::move(finishedWaiting))
{ }

// The order matters: the queued changes are written first, after which this thread alone uses
// m_boards. Marking the folds abandoned lets m_folds stop without waiting for whole folds, and
// once nothing writes beside the boards, foldAll can work on their files.
BoardWriter::~BoardWriter()
{
    m_jobs.stop();
    for (auto &[name, board] : m_boards) {
        if (board.fold)
            board.fold->abandoned = true;
    }
    m_folds.stop();
    foldAll();
}

void BoardWriter::takeOver(const QString &board, const BoardFiles::OnDisk &onDisk)
{
    m_jobs.post(Found {board, onDisk});
}

void BoardWriter::append(const QString &board, const BoardChange &change, Done done)
{
    m_jobs.post(Change {board, change, std::move(done)});
}

std::vector<std::pair<BoardWriter::Done, QString>> BoardWriter::takeFinished()
{
    return m_jobs.takeFinished();
}

void BoardWriter::write(std::vector<Job> &jobs)
{
    // Taken before the lines are written, so that a board with both a finished fold and new
    // changes gets them in one switch.
    Ready ready = takePrepared();
    std::vector<QString> boards; // in the order they first come
    QHash<QString, QByteArray> lines;
    for (Job &job : jobs) {
        if (const Found *found = std::get_if<Found>(&job)) {
            // Does nothing when the board is known already: a change came first and openJournal
            // read the files itself, so that state is the newer one.
            const auto [board, made] = m_boards.emplace(found->board, Board::of(found->onDisk));
            if (made)
                startFoldWhenDue(board->first, &board->second);
            continue;
        }
        const Change &change = std::get<Change>(job);
        if (!lines.contains(change.board))
            boards.push_back(change.board);
        // Three changes to one board and one to another make two writes, the first with three
        // lines in the order they were queued.
        lines[change.board] += change.change.toLine();
    }
    QHash<QString, QString> errors;
    for (const QString &name : boards) {
        // Taken out of ready, so the loop after the answers does not switch the same fold in
        // again.
        const auto prepared = ready.extract(name);
        const QString error
            = prepared ? switchIn(name, prepared.mapped(), lines.value(name)) : appendTo(name, lines.value(name));
        if (!error.isEmpty())
            qCWarning(lcServices).noquote() << "board" << name << "not saved:" << error;
        errors.insert(name, error);
    }
    std::vector<std::pair<Done, QString>> finished;
    for (Job &job : jobs) {
        // Changes to one board in this round share its error: they are saved together or refused
        // together.
        if (Change *change = std::get_if<Change>(&job))
            finished.emplace_back(std::move(change->done), errors.value(change->board));
    }
    if (!finished.empty())
        m_jobs.finish(std::move(finished));
    // Once the changes are answered, the folds of boards that had none.
    for (const auto &[name, prepared] : ready) {
        const QString error = switchIn(name, prepared, {});
        if (!error.isEmpty())
            qCWarning(lcServices).noquote() << "board" << name << "folded, but" << error;
    }
    for (const QString &name : boards) {
        const auto board = m_boards.find(name);
        // A board whose journal could not be opened may be missing here.
        if (board != m_boards.end())
            startFoldWhenDue(name, &board->second);
    }
}

BoardWriter::Ready BoardWriter::takePrepared()
{
    Ready ready;
    for (BoardFold::Prepared &prepared : m_folds.takeFinished()) {
        // Let go whatever became of the fold: its thread is done with the next files, so another
        // fold may write them.
        m_folding.erase(prepared.board);
        const auto board = m_boards.find(prepared.board);
        // The pointer tells this fold from the board's present one: a board that was forgotten and
        // opened again has no fold, or a different one.
        if (board == m_boards.end() || board->second.fold != prepared.progress) {
            BoardFiles(m_folder, prepared.board).removeNext(); // a fold of files let go of meanwhile
            continue;
        }
        board->second.fold.reset();
        if (!prepared.error.isEmpty())
            notFolded(prepared.board, &board->second, prepared.error);
        else
            ready.emplace(prepared.board, std::move(prepared));
    }
    return ready;
}

BoardWriter::Board *BoardWriter::openJournal(const QString &name, QString *error)
{
    auto known = m_boards.find(name);
    if (known == m_boards.end()) {
        // A board the start did not read: its files as they are now.
        BoardFiles::OnDisk onDisk;
        if (!BoardFiles(m_folder, name).read(nullptr, &onDisk, error))
            return nullptr;
        known = m_boards.emplace(name, Board::of(onDisk)).first;
    }
    Board &board = known->second;
    board.lastUsed = ++m_uses;
    if (board.fd >= 0)
        return &board;
    makeRoomForOneMore();
    const BoardFiles files(m_folder, name);
    // Zero means no journal. A new one starts with its header line, which the size taken below
    // includes, so the board does not come here again while that journal lasts.
    if (board.bytes == 0) {
        board.fd = files.createJournal(board.snapshotMd5, error);
        if (board.fd < 0)
            return nullptr;
        board.bytes = ::lseek(board.fd, 0, SEEK_END);
        board.foldAtBytes = board.foldStep();
        ++m_openJournals;
        return &board;
    }
    // Opened without O_CREAT, as a journal made here would lack its header. It is readable because
    // a switch copies its last bytes through this descriptor, and O_APPEND puts the next write at
    // the new end after a cut.
    board.fd = ::open(QFile::encodeName(files.journalPath()).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (board.fd >= 0) {
        ++m_openJournals;
        return &board;
    }
    *error = QStringLiteral("cannot open %1: %2").arg(files.journalPath(), systemError());
    // Forgotten, so that the next change reads the board's files afresh instead of relying on
    // sizes that may no longer hold.
    forget(known);
    return nullptr;
}

void BoardWriter::makeRoomForOneMore(const Board *keep)
{
    if (m_openJournals < kMaxOpenJournals)
        return;
    // The least recently used journal is closed. One with keepOpen is passed over because its file
    // still has the next journal's name, and opening it again by the usual name would miss it.
    // When none can be closed, the limit is exceeded.
    Board *idlest = nullptr;
    for (auto &[name, board] : m_boards) {
        // One with a failed write at its end stays open until it is cut off.
        if (board.fd >= 0 && &board != keep && !board.needsCut && !board.keepOpen
            && (!idlest || board.lastUsed < idlest->lastUsed))
            idlest = &board;
    }
    if (idlest)
        close(idlest);
}

void BoardWriter::close(Board *board)
{
    if (board->fd < 0)
        return;
    ::close(board->fd);
    board->fd = -1;
    --m_openJournals;
}

void BoardWriter::forget(std::map<QString, Board>::iterator board)
{
    // The fold's thread holds the Progress too, so it can still read the flag after the board is
    // gone.
    if (board->second.fold)
        board->second.fold->abandoned = true;
    close(&board->second);
    m_boards.erase(board);
}

QString BoardWriter::appendTo(const QString &name, const QByteArray &bytes)
{
    QString error;
    Board *board = openJournal(name, &error);
    if (!board)
        return error;
    if (board->needsCut && !cutBack(board))
        return QStringLiteral("the journal of %1 still ends in a change that failed, which cannot be cut off: %2")
            .arg(name, failureReason());
    // Until the folder is synced, a crash may bring back the snapshot and journal from before the
    // switch, which lack these lines.
    if (board->needsFolderSync && !syncFolder(BoardFiles(m_folder, name).folder(), &error))
        return error;
    board->needsFolderSync = false;
    errno = 0;
    if (writeAll(board->fd, bytes) && m_sync(board->fd)) {
        // Moved on only after the sync, so bytes marks the end of what may be answered as saved.
        // With 500 bytes and a line of 80, success makes it 580, while a failure cuts the file
        // back to 500. The fold is told the same figure and so does not copy unsaved lines.
        board->bytes += bytes.size();
        if (board->fold)
            board->fold->answeredBytes = board->bytes;
        return {};
    }
    const QString reason = failureReason();
    // A later change must not follow half of this one.
    board->needsCut = !cutBack(board);
    return QStringLiteral("cannot write the journal of %1: %2").arg(name, reason);
}

bool BoardWriter::cutBack(Board *board) const
{
    errno = 0;
    // The cut is synced as well: part of a refused change may have reached the disk and would
    // otherwise be read back at the next start.
    if (::ftruncate(board->fd, board->bytes) != 0 || !m_sync(board->fd))
        return false;
    board->needsCut = false;
    return true;
}

QString BoardWriter::switchIn(const QString &name, const BoardFold::Prepared &prepared, const QByteArray &lines)
{
    const BoardFiles files(m_folder, name);
    QString error;
    Board *board = openJournal(name, &error);
    if (!board) {
        files.removeNext();
        return error;
    }
    // The next journal is opened while this one is still open and read from, so there must be room
    // for both and this one must not be the one closed.
    makeRoomForOneMore(board);
    const BoardFold::Switched switched = BoardFold::switchIn(files, prepared, board->fd, board->bytes, lines, m_sync);
    if (!switched.done) {
        notFolded(name, board, switched.error);
        // The old journal is still in force and holds none of the lines, so they are appended
        // there and the changes need not fail with the fold.
        return lines.isEmpty() ? QString() : appendTo(name, lines);
    }
    close(board); // the journal folded
    board->fd = switched.fd;
    ++m_openJournals;
    board->bytes = switched.bytes;
    board->snapshotMd5 = prepared.snapshotMd5;
    board->snapshotBytes = prepared.snapshotBytes;
    board->foldAtBytes = board->foldStep();
    // A failed end stayed behind in the old journal, as only its first board->bytes were carried
    // over.
    board->needsCut = false;
    if (!switched.notRenamed.isEmpty()) {
        // The live journal still has the next journal's name, which another fold would truncate;
        // startFoldWhenDue therefore leaves this board alone.
        board->keepOpen = true;
        qCWarning(lcServices).noquote() << "board" << name
                                        << "folded, but its journal cannot be renamed:" << switched.notRenamed
                                        << "- it stays open and is not folded again until the end";
    }
    if (switched.folderUnsynced) {
        // The lines are not safe until the folder is synced: refused, and cut off.
        board->needsFolderSync = true;
        // With 900 bytes in the new journal, 120 of them these lines, it is cut back to 780: the
        // header and the changes answered earlier stay. The error returned below refuses the
        // lines.
        board->bytes -= lines.size();
        board->needsCut = !cutBack(board);
    }
    // What came meanwhile may be due for a fold already.
    startFoldWhenDue(name, board);
    return switched.error;
}

void BoardWriter::startFoldWhenDue(const QString &name, Board *board)
{
    // m_folding is asked besides board->fold because a forgotten board loses its Progress while
    // its old fold may still be writing the next files.
    if (board->bytes <= board->foldAtBytes || board->fold || board->keepOpen || m_folding.count(name))
        return;
    // Starts at the same size as is posted below, so what is answered from now on is exactly what
    // the fold has to carry.
    board->fold = std::make_shared<BoardFold::Progress>(board->bytes);
    m_folding.insert(name);
    m_folds.post({name, board->bytes, board->fold});
}

void BoardWriter::notFolded(const QString &name, Board *board, const QString &error)
{
    // Counted from the present size: at 300 bytes with a step of 100, the next try comes past 400.
    // Without this a lasting failure would start a fold after every write.
    board->foldAtBytes = board->bytes + board->foldStep();
    qCWarning(lcServices).noquote() << "board" << name << "not folded:" << error
                                    << "- its changes go on into its journal, and the fold is tried again once "
                                       "that has grown as much again";
}

void BoardWriter::runFolds(std::vector<Fold> &folds)
{
    for (Fold &fold : folds) {
        if (m_folds.stopping())
            return;
        BoardFold::Prepared prepared = BoardFold::prepare(BoardFiles(m_folder, fold.board), fold.journalBytes,
                                                          std::move(fold.progress), m_foldSync);
        // prepare is not told the name, and takePrepared finds the board by it.
        prepared.board = fold.board;
        m_folds.finish({std::move(prepared)});
    }
}

void BoardWriter::foldAll()
{
    // Folds that were never switched in: folded anew below.
    for (const BoardFold::Prepared &prepared : m_folds.takeFinished())
        BoardFiles(m_folder, prepared.board).removeNext();
    for (auto &[name, board] : m_boards) {
        QString error;
        if (board.needsCut && !cutBack(&board))
            error = QStringLiteral("it ends in a change that failed, which cannot be cut off: ") + failureReason();
        close(&board);
        // A board whose failed end could not be cut off is not folded, since the fold would read
        // that refused change as a saved one. Boards without a journal have nothing to fold.
        if (board.bytes > 0 && error.isEmpty())
            BoardFiles(m_folder, name).fold(&error);
        if (!error.isEmpty())
            qCWarning(lcServices).noquote() << "board" << name << "kept its journal:" << error;
    }
    m_boards.clear();
}
