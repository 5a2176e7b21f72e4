#include "filebatch.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Syncs a file's data to the disk; the writeback started when it was written
// has usually done the work by then.
bool syncData(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    return synced;
}

// Syncs a folder, so that the names just put in it last.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

FileBatch::~FileBatch()
{
    discard();
}

bool FileBatch::add(const QString &path, const QByteArray &bytes)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open())
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
#ifdef Q_OS_LINUX
    // Starts writing the data out now, so that the one sync pass of the
    // commit finds little left to wait for.
    if (written)
        ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    file.close();
    if (!written) {
        file.remove();
        return false;
    }
    m_entries.append(Entry {path, file.fileName()});
    return true;
}

QSet<QString> FileBatch::commit(const std::function<bool(const QString &path)> &check)
{
    // All the data first, then all the names: a rename between two syncs
    // would make the next sync commit the file system's journal once more.
    QList<bool> durable;
    for (const Entry &entry : qAsConst(m_entries))
        durable.append(syncData(entry.temporary));
    QSet<QString> replaced;
    QSet<QString> folders;
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        if (!durable.at(i) || (check && !check(entry.target))) {
            QFile::remove(entry.temporary);
            continue;
        }
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(entry.temporary).toStdString(),
                                QFile::encodeName(entry.target).toStdString(), error);
        if (error) {
            QFile::remove(entry.temporary);
            continue;
        }
        replaced.insert(entry.target);
        folders.insert(QFileInfo(entry.target).absolutePath());
    }
    m_entries.clear();
    for (const QString &folder : qAsConst(folders))
        syncFolder(folder);
    return replaced;
}

void FileBatch::discard()
{
    for (const Entry &entry : qAsConst(m_entries))
        QFile::remove(entry.temporary);
    m_entries.clear();
}
