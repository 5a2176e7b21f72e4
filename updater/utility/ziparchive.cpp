/*
 * Unpacks zip archives into a folder and builds flat ones from a list of files, using QuaZip.
 * extractZip goes through fixed stages: it makes the destination, answers an empty archive itself,
 * has checkZipEntries look at the entries, and then walks the archive's cursor while
 * writeCurrentEntry writes the file under it. zipFiles opens a source, copies it into an entry and
 * moves to the next, stopping when one cannot be added. Data moves in blocks of up to 64 KiB both
 * ways.
 */
#include "ziparchive.h"

#include "zipentries.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr int kMaxPathUnits = 511;

// A zip archive with no entries: only its end record (22 bytes and a comment
// of at most 64 KiB), which the zip library will not open.
bool isEmptyArchive(const QString &path)
{
    QFile file(path);
    // The size limits come first, so a large archive is not read into memory.
    if (file.size() < 22 || file.size() > 22 + 0xffff || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // Bytes 10 and 11 hold the total entry count, bytes 20 and 21 the comment length, low byte
    // first. A 300-byte comment gives 44 and 1: 44 + 256 = 300, and the file must then be exactly
    // 322 bytes.
    return bytes.startsWith(QByteArray("PK\x05\x06", 4)) && bytes.at(10) == 0 && bytes.at(11) == 0
        && 22 + (uchar(bytes.at(20)) | uchar(bytes.at(21)) << 8) == bytes.size();
}

// The entry under the archive's cursor, written whole or not at all.
bool writeCurrentEntry(QuaZip &zip, const QString &target, int *error)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly)) {
        *error = entry.getZipError();
        return false;
    }
    // QSaveFile collects the data in a temporary file and replaces target at commit; a return
    // before that leaves an existing target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = -1;
        return false;
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = entry.read(buffer.data(), buffer.size());
        if (got < 0) {
            *error = entry.getZipError();
            return false;
        }
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got) {
            *error = -1;
            return false;
        }
    }
    // Closing comes before the commit because QuaZip reports a checksum mismatch at close.
    entry.close();
    *error = entry.getZipError();
    return *error == UNZ_OK && out.commit();
}

} // namespace

bool extractZip(const QString &zipFile, const QString &destinationFolder)
{
    if (zipFile.isEmpty()) {
        qCritical("input argument error!");
        return false;
    }
    if (!QFile::exists(zipFile)) {
        qCritical().noquote() << QStringLiteral("zip_file not exist! zip_file:%1").arg(zipFile);
        return false;
    }
    const QDir destination(destinationFolder);
    if (!destination.exists()) {
        qInfo().noquote() << QStringLiteral("dest_dir not exist, make it! dest_dir:%1").arg(destinationFolder);
        if (!QDir().mkpath(destination.absolutePath())) {
            qCritical().noquote() << QStringLiteral("make dest_dir error! dest_dir:%1").arg(destinationFolder);
            return false;
        }
    }
    qDebug().noquote() << QStringLiteral("extract file :%1").arg(zipFile);
    // Success with nothing to write; by now the destination exists.
    if (isEmptyArchive(zipFile))
        return true;
    QuaZip zip(zipFile);
    if (!zip.open(QuaZip::mdUnzip)) {
        qCritical("open zip failed");
        return false;
    }
    // Every entry is looked at before anything is written.
    const QString refusal = checkZipEntries(zipFile, destination.absolutePath());
    if (!refusal.isEmpty()) {
        qCritical().noquote() << refusal;
        return false;
    }
    const int count = zip.getEntriesCount();
    bool more = zip.goToFirstFile();
    // The cursor moves along with the index. An archive that ends before its stated count leaves
    // more false, and the next round reports it. A failure in this loop leaves the entries written
    // so far on disk.
    for (int index = 0; index < count; ++index, more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!more || !zip.getCurrentFileInfo(&info)) {
            qCritical().noquote()
                << QStringLiteral("GetZipItem failed. index:%1, return value:%2").arg(index).arg(zip.getZipError());
            return false;
        }
        const QString target = destination.path() + QLatin1Char('/') + info.name;
        // An archive may list "a/b.txt" without an entry for "a/", so the parent is made for each
        // entry.
        const QString parent = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(parent)) {
            qCritical().noquote() << QStringLiteral("make dest_path error! dest_path:%1").arg(parent);
            return false;
        }
        int error = 0;
        // By zip convention a name ending in "/" is a folder. It has no data to write, and when
        // mkpath fails for it the logged value is 0.
        const bool folder = info.name.endsWith(QLatin1Char('/'));
        if (folder ? !QDir().mkpath(target) : !writeCurrentEntry(zip, target, &error)) {
            qCritical().noquote() << QStringLiteral("UnzipItem failed. index:%1, return value:%2, dest_path:%3")
                                         .arg(index)
                                         .arg(error)
                                         .arg(target);
            return false;
        }
    }
    return true;
}

bool zipFiles(const QStringList &files, const QString &zipFile)
{
    if (files.isEmpty() || zipFile.size() > kMaxPathUnits)
        return false;
    QuaZip zip(zipFile);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    bool added = true;
    for (const QString &path : files) {
        // For "a/b.txt" the slash is at 1, so mid(2) gives "b.txt". Without a slash lastIndexOf
        // gives -1, and mid(0) keeps the whole path.
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        QFile source(path);
        if (path.size() > kMaxPathUnits || !source.open(QIODevice::ReadOnly)) {
            added = false;
            break;
        }
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name, path))) {
            added = false;
            break;
        }
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        for (qint64 got; (got = source.read(buffer.data(), buffer.size())) > 0;) {
            if (entry.write(buffer.constData(), got) != got) {
                added = false;
                // Ends just the copy loop; added carries the failure to the check after the entry
                // is closed.
                break;
            }
        }
        entry.close();
        if (!added || entry.getZipError() != ZIP_OK) {
            added = false;
            break;
        }
    }
    // Runs after a failure too. Closing writes the archive's directory, which can itself fail, so
    // its error code counts along with added.
    zip.close();
    return added && zip.getZipError() == ZIP_OK;
}
