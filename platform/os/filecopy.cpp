#include "filecopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file of a copy: hidden, and never a name a caller copies to.
const char kTemporaryPrefix[] = ".orbi-copy.";

bool renameNative(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link refuses an existing name too.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool readWriteCopy(int in, int out)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(out, buffer.data(), size_t(got)))
            return false;
    }
}

bool copyContents(int in, int out)
{
    bool anyCopied = false;
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (copied > 0) {
            anyCopied = true;
            continue;
        }
        if (copied == 0)
            return true;
        if (errno == EINTR)
            continue;
        // The kernel cannot copy between these two files itself.
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
        return unsupported && !anyCopied && readWriteCopy(in, out);
    }
}

} // namespace

bool renameNoReplace(const QString &from, const QString &to)
{
    return renameNative(QFile::encodeName(from), QFile::encodeName(to));
}

bool copyFileNoReplace(const QString &source, const QString &target)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat status
    {
    };
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(in);
        return false;
    }
    QByteArray temporary = QFile::encodeName(QFileInfo(target).path()) + '/' + kTemporaryPrefix + "XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    bool copied = copyContents(in, out) && ::fchmod(out, status.st_mode & 07777) == 0;
    int error = errno;
    ::close(in);
    if (::close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    if (copied && !renameNative(temporary, QFile::encodeName(target))) {
        copied = false;
        error = errno;
    }
    if (!copied) {
        ::unlink(temporary.constData());
        errno = error;
    }
    return copied;
}

QStringList unfinishedCopies(const QString &folder)
{
    const QDir dir(folder);
    QStringList paths;
    for (const QString &name :
         dir.entryList({QLatin1String(kTemporaryPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System))
        paths << dir.filePath(name);
    return paths;
}
