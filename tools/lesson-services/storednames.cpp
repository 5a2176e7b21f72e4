#include "storednames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the open file its mode and the bytes, syncs and closes it; false with
// errno set by the step that failed. The descriptor is closed either way.
bool fillAndClose(int fd, const QByteArray &bytes, const FileSync &sync, mode_t mode)
{
    const bool filled = ::fchmod(fd, mode) == 0 && writeInPieces(fd, bytes) && sync(fd);
    const int fillErrno = errno;
    // Some file systems report a failed write only at the close.
    const bool closed = ::close(fd) == 0;
    if (!filled)
        errno = fillErrno;
    return filled && closed;
}

QString cannotWrite(const QString &path)
{
    return QStringLiteral("cannot write %1: %2").arg(path, systemError());
}

} // namespace

bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name.size() > 128 || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return false;
        if (step == 0) {
            errno = EIO;
            return false;
        }
        written += step;
    }
    return true;
}

bool writeInPieces(int fd, const QByteArray &bytes)
{
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    for (qint64 from = 0; from < bytes.size(); from += kWritePieceBytes) {
        const qint64 size = std::min(kWritePieceBytes, bytes.size() - from);
        if (!writeAll(fd, QByteArray::fromRawData(bytes.constData() + from, int(size))))
            return false;
        if (start >= 0)
            ::sync_file_range(fd, start + from, size, SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    return true;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool readWholeFile(const QString &path, QByteArray *bytes, QString *error)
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

bool syncFileData(int fd)
{
    return ::fdatasync(fd) == 0;
}

bool writeSyncedFile(const QString &path, const QByteArray &bytes, QString *error, const FileSync &sync, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !fillAndClose(fd, bytes, sync, mode)) {
        *error = cannotWrite(path);
        if (fd >= 0)
            ::unlink(name.constData());
        return false;
    }
    return true;
}

bool saveWholeFile(const QString &path, const QByteArray &bytes, QString *error, mode_t mode)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder of %1").arg(path);
        return false;
    }
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = cannotWrite(path);
        return false;
    }
    if (!fillAndClose(fd, bytes, syncFileData, mode)
        || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = cannotWrite(path);
        ::unlink(temporary.constData());
        return false;
    }
    return syncFolder(folder, error);
}
