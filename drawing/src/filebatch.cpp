#include "filebatch.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

// QTemporaryFile puts six letters or digits in the place of the X's.
const QString temporarySuffix = QStringLiteral(".XXXXXX");

// The temporary files of this process's batches between their write and
// their commit: a folder opened meanwhile must not take them for a killed
// save's leftovers.
class LiveTemporaries
{
public:
    void insert(const QString &path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.insert(path);
    }
    void remove(const QString &path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.remove(path);
    }
    bool contains(const QString &path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths.contains(path);
    }

private:
    std::mutex m_mutex;
    QSet<QString> m_paths;
};

LiveTemporaries &liveTemporaries()
{
    static LiveTemporaries live;
    return live;
}

DiskSync &realDiskSync()
{
    static DiskSync sync;
    return sync;
}

int openFolder(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

bool DiskSync::syncFileSystem(const QString &folder)
{
    const int fd = openFolder(folder);
    if (fd < 0)
        return false;
    // Reports a failed writeback too (a disk that filled up after the write).
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

bool DiskSync::syncFolder(const QString &folder)
{
    const int fd = openFolder(folder);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

FileBatch::FileBatch(DiskSync *sync)
    : m_sync(sync ? *sync : realDiskSync())
{ }

FileBatch::~FileBatch()
{
    discard();
}

QString FileBatch::targetOfTemporary(const QString &fileName)
{
    static const QRegularExpression temporaryName(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = temporaryName.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool FileBatch::isInUse(const QString &temporaryPath)
{
    return liveTemporaries().contains(temporaryPath);
}

bool FileBatch::add(const QString &path, const QByteArray &bytes)
{
    QTemporaryFile file(path + temporarySuffix);
    file.setAutoRemove(false);
    if (!file.open())
        return false;
    liveTemporaries().insert(file.fileName());
    const bool written = file.write(bytes) == bytes.size() && file.flush();
#ifdef Q_OS_LINUX
    // Starts writing the data out now, so that the one sync of the commit
    // finds little left to wait for.
    if (written)
        ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    file.close();
    if (!written) {
        file.remove();
        liveTemporaries().remove(file.fileName());
        return false;
    }
    m_entries.append(Entry {path, file.fileName()});
    return true;
}

QSet<QString> FileBatch::commit(const std::function<bool(const QString &path)> &check)
{
    // All the data first, then all the names: one sync of the file system
    // makes every file of the batch durable at the cost of one journal commit,
    // where a sync per file would pay one each.
    QSet<QString> folders;
    for (const Entry &entry : qAsConst(m_entries))
        folders.insert(folderOf(entry.temporary));
    bool durable = true;
    for (const QString &folder : qAsConst(folders))
        durable = m_sync.syncFileSystem(folder) && durable;
    if (!durable) {
        discard();
        return {};
    }
    QSet<QString> replaced;
    QSet<QString> renamedIn;
    for (const Entry &entry : qAsConst(m_entries)) {
        liveTemporaries().remove(entry.temporary);
        if (check && !check(entry.target)) {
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
        renamedIn.insert(folderOf(entry.target));
    }
    m_entries.clear();
    // A name that may not last is not counted as written: its writer tries again.
    for (const QString &folder : qAsConst(renamedIn)) {
        if (!m_sync.syncFolder(folder))
            return {};
    }
    return replaced;
}

void FileBatch::discard()
{
    for (const Entry &entry : qAsConst(m_entries)) {
        QFile::remove(entry.temporary);
        liveTemporaries().remove(entry.temporary);
    }
    m_entries.clear();
}
