#include "packageapplier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zstd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace patch {

namespace {

constexpr int kMaxWindowLog = 31;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A file descriptor closed with its owner.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// A region mapped from a file, unmapped with its owner.
class Mapping
{
public:
    Mapping() = default;
    ~Mapping()
    {
        if (m_data)
            ::munmap(m_data, size_t(m_size));
    }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    bool map(int fd, qint64 size, bool writable)
    {
        if (size == 0)
            return true;
        void *data = ::mmap(nullptr, size_t(size), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                            writable ? MAP_SHARED : MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED)
            return false;
        m_data = static_cast<char *>(data);
        m_size = size;
        return true;
    }
    char *data() const { return m_data; }
    // Lets go of the pages of the first bytes (whole pages only); the file
    // keeps them, and touching them again faults them back in.
    void release(qint64 bytes)
    {
        static const qint64 page = ::sysconf(_SC_PAGESIZE);
        const qint64 whole = std::min(bytes, m_size) / page * page;
        if (m_data && whole > 0)
            ::madvise(m_data, size_t(whole), MADV_DONTNEED);
    }

private:
    char *m_data = nullptr;
    qint64 m_size = 0;
};

bool writeAll(int fd, const char *data, ssize_t size)
{
    for (ssize_t done = 0; done < size;) {
        const ssize_t written = ::write(fd, data + done, size_t(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

class Applier
{
public:
    Applier(const PackageFile &package, const QString &oldDir, const QString &outDir)
        : m_package(package)
        , m_old(oldDir)
        , m_out(outDir)
    { }

    ExitCode run(bool force, QString *error);

private:
    ExitCode prepareOut(bool force);
    ExitCode makeParents(const QString &path);
    ExitCode keep(const Entry &entry);
    // The old file of an entry, opened for reading, or -1.
    int openOld(const Entry &entry) const;
    ExitCode readAll(int fd, const Entry &entry, const std::function<bool(const char *, ssize_t)> &consume);
    ExitCode decode(const Entry &entry);
    ExitCode fail(ExitCode code, const QString &why)
    {
        m_error = why;
        return code;
    }
    QString outPath(const QString &path) const { return m_out + QLatin1Char('/') + path; }

    const PackageFile &m_package;
    QString m_old;
    QString m_out;
    QString m_error;
    std::vector<char> m_buffer;
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> m_dctx {ZSTD_createDCtx(), &ZSTD_freeDCtx};
};

ExitCode Applier::prepareOut(bool force)
{
    struct stat status
    {
    };
    if (::lstat(native(m_out).constData(), &status) != 0)
        return QDir().mkpath(m_out) ? Done : fail(IoFailed, QStringLiteral("cannot make %1").arg(m_out));
    if (!S_ISDIR(status.st_mode))
        return fail(WrongArguments, QStringLiteral("%1 is not a folder").arg(m_out));
    const QStringList inside
        = QDir(m_out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (inside.isEmpty())
        return Done;
    if (!force)
        return fail(WrongArguments, QStringLiteral("%1 is not empty").arg(m_out));
    for (const QString &name : inside) {
        const QString path = outPath(name);
        const QFileInfo info(path);
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively()
                                                               : ::unlink(native(path).constData()) == 0;
        if (!removed)
            return fail(IoFailed, QStringLiteral("cannot empty %1").arg(m_out));
    }
    return Done;
}

ExitCode Applier::makeParents(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return Done;
    // The checks made sure no parent is a link of the package; the out
    // folder was empty, so every parent is one of ours.
    const QString parent = outPath(path.left(slash));
    return QDir().mkpath(parent) ? Done : fail(IoFailed, QStringLiteral("cannot make the folder of %1").arg(path));
}

ExitCode Applier::keep(const Entry &entry)
{
    Fd in(openOld(entry));
    if (in.get() < 0)
        return fail(DigestMismatch, QStringLiteral("entry \"%1\": the old file is missing").arg(entry.path));
    // Checked in full before the out file exists, so that a refused package
    // leaves no foreign bytes behind.
    Sha256 hash;
    qint64 length = 0;
    ExitCode code = readAll(in.get(), entry, [&](const char *data, ssize_t size) {
        hash.update(data, size);
        length += size;
        return true;
    });
    if (code != Done)
        return code;
    if (length != entry.length || hash.hex() != entry.sha256)
        return fail(DigestMismatch,
                    QStringLiteral("entry \"%1\": the old file is not the expected one").arg(entry.path));
    if (::lseek(in.get(), 0, SEEK_SET) != 0)
        return fail(IoFailed, QStringLiteral("entry \"%1\": cannot read the old file").arg(entry.path));

    Fd out(::open(native(outPath(entry.path)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return fail(IoFailed, QStringLiteral("entry \"%1\": cannot write").arg(entry.path));
    Sha256 copiedHash;
    code = readAll(in.get(), entry, [&](const char *data, ssize_t size) {
        copiedHash.update(data, size);
        return writeAll(out.get(), data, size);
    });
    if (code != Done)
        return code;
    // The old file changed between the check and the copy.
    if (copiedHash.hex() != entry.sha256)
        return fail(DigestMismatch,
                    QStringLiteral("entry \"%1\": the old file is not the expected one").arg(entry.path));
    if (::fchmod(out.get(), entry.mode) != 0 || !out.close())
        return fail(IoFailed, QStringLiteral("entry \"%1\": cannot write").arg(entry.path));
    return Done;
}

int Applier::openOld(const Entry &entry) const
{
    // Walked one name at a time without following any link: an old file is
    // one of the old folder's own regular files, never what a link names.
    Fd dir(::open(native(m_old).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QStringList names = entry.path.split(QLatin1Char('/'));
    for (int i = 0; dir.get() >= 0 && i + 1 < names.size(); ++i)
        dir.reset(
            ::openat(dir.get(), native(names.at(i)).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return -1;
    Fd file(::openat(dir.get(), native(names.last()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return file.release();
}

ExitCode Applier::readAll(int fd, const Entry &entry, const std::function<bool(const char *, ssize_t)> &consume)
{
    m_buffer.resize(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, m_buffer.data(), m_buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(IoFailed, QStringLiteral("entry \"%1\": cannot read the old file").arg(entry.path));
        if (got == 0)
            return Done;
        if (!consume(m_buffer.data(), got))
            return fail(IoFailed, QStringLiteral("entry \"%1\": cannot write").arg(entry.path));
    }
}

ExitCode Applier::decode(const Entry &entry)
{
    const char *frame = m_package.payload(entry);
    if (entry.size == 0 && entry.length > 0)
        return fail(PackageRefused,
                    QStringLiteral("entry \"%1\": payload is not frames of the file's size").arg(entry.path));

    // The old file, for a delta, is the frame's prefix.
    const bool delta = entry.kind == Entry::Changed;
    Fd old(delta ? openOld(entry) : -1);
    Mapping prefix;
    qint64 prefixSize = 0;
    if (delta) {
        struct stat status
        {
        };
        if (old.get() < 0 || ::fstat(old.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return fail(DigestMismatch, QStringLiteral("entry \"%1\": the old file is missing").arg(entry.path));
        prefixSize = status.st_size;
        if (!prefix.map(old.get(), prefixSize, false))
            return fail(IoFailed, QStringLiteral("entry \"%1\": cannot read the old file").arg(entry.path));
    }

    // Decoded straight into the new file's pages: no window buffer, no copy.
    Fd out(::open(native(outPath(entry.path)).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    Mapping target;
    if (out.get() < 0 || ::ftruncate(out.get(), entry.length) != 0 || !target.map(out.get(), entry.length, true))
        return fail(IoFailed, QStringLiteral("entry \"%1\": cannot write").arg(entry.path));
    Sha256 hash;
    // One frame after another, each into its place. A finished block is
    // hashed and let go, and so are the old file's pages, which the next
    // frame faults in again from the page cache as it needs them: memory
    // stays near one block's worth, whatever the file's size.
    qint64 consumed = 0;
    qint64 produced = 0;
    while (consumed < entry.size) {
        const char *at = frame + consumed;
        const size_t frameBytes = ZSTD_findFrameCompressedSize(at, size_t(entry.size - consumed));
        const unsigned long long content = ZSTD_getFrameContentSize(at, size_t(entry.size - consumed));
        if (ZSTD_isError(frameBytes) || content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR
            || content > static_cast<unsigned long long>(entry.length - produced))
            return fail(PackageRefused,
                        QStringLiteral("entry \"%1\": payload is not frames of the file's size").arg(entry.path));
        ZSTD_DCtx_reset(m_dctx.get(), ZSTD_reset_session_and_parameters);
        // Decoded in one pass into the file: any window costs nothing extra.
        ZSTD_DCtx_setParameter(m_dctx.get(), ZSTD_d_windowLogMax, kMaxWindowLog);
        if (prefixSize > 0)
            ZSTD_DCtx_refPrefix(m_dctx.get(), prefix.data(), size_t(prefixSize));
        char empty = 0;
        char *place = content ? target.data() + produced : &empty;
        const size_t decoded = ZSTD_decompressDCtx(m_dctx.get(), place, size_t(content), at, frameBytes);
        if (ZSTD_isError(decoded) || decoded != content)
            return fail(DigestMismatch,
                        QStringLiteral("entry \"%1\": payload does not decode (%2)")
                            .arg(entry.path, QString::fromLatin1(ZSTD_getErrorName(decoded))));
        hash.update(place, qint64(content));
        produced += qint64(content);
        consumed += qint64(frameBytes);
        target.release(produced);
        prefix.release(prefixSize);
    }
    if (produced != entry.length)
        return fail(PackageRefused,
                    QStringLiteral("entry \"%1\": payload is not frames of the file's size").arg(entry.path));
    if (hash.hex() != entry.sha256)
        return fail(DigestMismatch, QStringLiteral("entry \"%1\": does not match its digest").arg(entry.path));
    if (::fchmod(out.get(), entry.mode) != 0 || !out.close())
        return fail(IoFailed, QStringLiteral("entry \"%1\": cannot write").arg(entry.path));
    return Done;
}

// Every payload is frames that together make the file's size: checked from
// the frame headers before anything is written.
QString payloadFault(const PackageFile &package)
{
    for (const Entry &entry : package.entries()) {
        if (!entry.hasPayload())
            continue;
        const char *frames = package.payload(entry);
        qint64 consumed = 0;
        qint64 produced = 0;
        while (consumed < entry.size) {
            const size_t frameBytes = ZSTD_findFrameCompressedSize(frames + consumed, size_t(entry.size - consumed));
            const unsigned long long content
                = ZSTD_getFrameContentSize(frames + consumed, size_t(entry.size - consumed));
            if (ZSTD_isError(frameBytes) || content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR
                || content > static_cast<unsigned long long>(entry.length - produced))
                break;
            consumed += qint64(frameBytes);
            produced += qint64(content);
        }
        if (consumed != entry.size || produced != entry.length)
            return QStringLiteral("entry \"%1\": payload is not frames of the file's size").arg(entry.path);
    }
    return QString();
}

ExitCode Applier::run(bool force, QString *error)
{
    const QString fault = payloadFault(m_package);
    ExitCode code = fault.isEmpty() ? prepareOut(force) : fail(PackageRefused, fault);
    QList<const Entry *> folders;
    for (const Entry &entry : m_package.entries()) {
        if (code != Done)
            break;
        if (entry.kind == Entry::Removed)
            continue;
        code = makeParents(entry.path);
        if (code != Done)
            break;
        switch (entry.kind) {
        case Entry::Directory:
            if (!QDir().mkpath(outPath(entry.path)))
                code = fail(IoFailed, QStringLiteral("entry \"%1\": cannot make the folder").arg(entry.path));
            folders.append(&entry);
            break;
        case Entry::Link:
            if (::symlink(native(entry.target).constData(), native(outPath(entry.path)).constData()) != 0)
                code = fail(IoFailed, QStringLiteral("entry \"%1\": cannot make the link").arg(entry.path));
            break;
        case Entry::Keep:
            code = keep(entry);
            break;
        case Entry::New:
        case Entry::Changed:
            code = decode(entry);
            break;
        case Entry::Removed:
            break;
        }
    }
    // Folder modes last, deepest first: a read-only folder must not stop its files.
    std::sort(folders.begin(), folders.end(), [](const Entry *a, const Entry *b) { return a->path > b->path; });
    for (const Entry *folder : folders) {
        if (code == Done && ::chmod(native(outPath(folder->path)).constData(), folder->mode) != 0)
            code = fail(IoFailed, QStringLiteral("entry \"%1\": cannot set the folder's mode").arg(folder->path));
    }
    *error = m_error;
    return code;
}

} // namespace

ExitCode applyPackage(const PackageFile &package, const QString &oldDir, const QString &outDir, bool force,
                      QString *error)
{
    Applier applier(package, oldDir, outDir);
    return applier.run(force, error);
}

ExitCode applyPackage(const QString &packagePath, const QString &oldDir, const QString &outDir, bool force,
                      QString *error)
{
    PackageFile package;
    ExitCode code = Done;
    if (!package.open(packagePath, error, &code))
        return code;
    return applyPackage(package, oldDir, outDir, force, error);
}

} // namespace patch
