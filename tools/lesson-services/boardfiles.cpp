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

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// {"follows":"<MD5 of the snapshot>"}, without its '\n'.
QByteArray headerOf(const QByteArray &snapshotBytes)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("follows"), QString::fromLatin1(md5Hex(snapshotBytes))}})
        .toJson(QJsonDocument::Compact);
}

bool isHeader(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object().value(QStringLiteral("follows")).isString();
}

// A file's whole content; an absent file reads as empty.
bool readWhole(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    bytes->clear();
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Makes the folder's entries durable: a file created, renamed or removed in it.
bool syncFolder(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (!synced)
        *error = QStringLiteral("cannot sync the folder %1: %2").arg(path, systemError());
    if (fd >= 0)
        ::close(fd);
    return synced;
}

} // namespace

BoardFiles::BoardFiles(const QString &boardsFolder, const QString &name)
    : m_boardsFolder(boardsFolder)
    , m_snapshotPath(QDir(boardsFolder).filePath(name + QStringLiteral(".json")))
    , m_journalPath(QDir(boardsFolder).filePath(name + QStringLiteral(".journal")))
{ }

bool BoardFiles::load(BoardPages *pages, QByteArray *snapshotBytes, QString *error) const
{
    return loadFolding(pages, snapshotBytes, error, nullptr);
}

bool BoardFiles::fold(QByteArray *snapshotBytes, QString *error, bool *journalStands) const
{
    bool replaced = false;
    const bool folded = loadFolding(nullptr, snapshotBytes, error, &replaced);
    *journalStands = !folded && !replaced;
    return folded;
}

bool BoardFiles::loadFolding(BoardPages *pages, QByteArray *snapshotBytes, QString *error, bool *snapshotReplaced) const
{
    const bool hasJournal = QFileInfo::exists(m_journalPath);
    BoardPages read;
    if (!readSnapshot(pages || hasJournal ? &read : nullptr, snapshotBytes, error))
        return false;
    if (hasJournal) {
        if (!readJournal(*snapshotBytes, &read, error))
            return false;
        const QString folder = QFileInfo(m_snapshotPath).absolutePath();
        const QByteArray folded = QJsonDocument(read.toJson()).toJson(QJsonDocument::Indented);
        // The journal goes only once the snapshot that holds its changes is on disk.
        if (!saveWholeFile(m_snapshotPath, folded, error))
            return false;
        if (snapshotReplaced)
            *snapshotReplaced = true;
        if (!syncFolder(folder, error))
            return false;
        if (!QFile::remove(m_journalPath)) {
            *error = QStringLiteral("cannot remove %1").arg(m_journalPath);
            return false;
        }
        if (!syncFolder(folder, error))
            return false;
        *snapshotBytes = folded;
    }
    if (pages)
        *pages = std::move(read);
    return true;
}

int BoardFiles::createJournal(const QByteArray &snapshotBytes, QString *error) const
{
    const QString folder = QFileInfo(m_journalPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return -1;
    }
    // Never over a journal that is there: its changes would be lost.
    const int fd = ::open(QFile::encodeName(m_journalPath).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(m_journalPath, systemError());
        return -1;
    }
    // A journal its folder does not list after a crash would take its changes
    // with it; so would a room folder the boards folder does not list.
    const QString dataFolder = QFileInfo(m_boardsFolder).absolutePath();
    if (!writeAll(fd, headerOf(snapshotBytes) + '\n') || ::fdatasync(fd) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(m_journalPath, systemError());
    } else if (syncFolder(folder, error) && syncFolder(m_boardsFolder, error) && syncFolder(dataFolder, error)) {
        return fd;
    }
    // It holds no change yet: a later try makes it anew.
    ::close(fd);
    ::unlink(QFile::encodeName(m_journalPath).constData());
    return -1;
}

bool BoardFiles::readSnapshot(BoardPages *pages, QByteArray *bytes, QString *error) const
{
    if (!readWhole(m_snapshotPath, bytes, error))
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

bool BoardFiles::readJournal(const QByteArray &snapshotBytes, BoardPages *pages, QString *error) const
{
    QByteArray bytes;
    if (!readWhole(m_journalPath, &bytes, error))
        return false;
    const int headerEnd = bytes.indexOf('\n');
    if (headerEnd < 0)
        return true; // cut short before its first change
    const QByteArray header = bytes.left(headerEnd);
    if (header != headerOf(snapshotBytes)) {
        if (!isHeader(header)) {
            *error = QStringLiteral("the board journal %1 does not name the snapshot it follows").arg(m_journalPath);
            return false;
        }
        qCInfo(lcServices).noquote() << "board journal" << m_journalPath
                                     << "follows an earlier snapshot, which holds its changes: passed over";
        return true;
    }
    int line = 2;
    for (int from = headerEnd + 1; from < bytes.size(); ++line) {
        const int end = bytes.indexOf('\n', from);
        if (end < 0) {
            qCInfo(lcServices).noquote() << "board journal" << m_journalPath
                                         << "ends in a change cut short:" << bytes.size() - from << "bytes left out";
            return true;
        }
        BoardChange change;
        if (!BoardChange::fromLine(bytes.mid(from, end - from), &change))
            return setAside(bytes.mid(from), line, error);
        change.applyTo(pages);
        from = end + 1;
    }
    return true;
}

bool BoardFiles::setAside(const QByteArray &rest, int line, QString *error) const
{
    const QString path = m_journalPath + QStringLiteral(".unread-") + QString::fromLatin1(md5Hex(rest).left(8));
    if (!saveWholeFile(path, rest, error) || !syncFolder(QFileInfo(path).absolutePath(), error))
        return false;
    qCWarning(lcServices).noquote() << "line" << line << "of the board journal" << m_journalPath
                                    << "does not read as a change: the lines before it are kept, it and the"
                                    << rest.size() << "bytes from it on are set aside in" << path;
    return true;
}
