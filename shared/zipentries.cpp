#include "zipentries.h"

#include <quazip.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QFileInfo>

namespace {

QString withSlash(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// Links that already exist under the destination count: a write to
// "sub/x" where "sub" links elsewhere lands elsewhere, and so does a write
// onto a link (dangling ones included).
bool resolvesInside(const QString &target, const QString &cleanDir, const QString &canonicalDir)
{
    if (canonicalDir.isEmpty())
        return true; // no destination yet, so nothing under it either
    for (QString path = target; path.size() > cleanDir.size(); path = QFileInfo(path).path()) {
        const QFileInfo info(path);
        if (!info.isSymLink() && !info.exists())
            continue;
        const QString canonical = info.canonicalFilePath();
        return !canonical.isEmpty() && (canonical + QLatin1Char('/')).startsWith(withSlash(canonicalDir));
    }
    return true;
}

QString entryProblem(const QString &name, const QString &cleanDir, const QString &canonicalDir)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')) || (path.size() > 1 && path.at(1) == QLatin1Char(':')))
        return QStringLiteral("absolute path");
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QStringLiteral("\"..\" in path");
    const QString prefix = withSlash(cleanDir);
    const QString target = QDir::cleanPath(prefix + name);
    if (!QDir::cleanPath(prefix + path).startsWith(prefix) || !resolvesInside(target, cleanDir, canonicalDir))
        return QStringLiteral("outside the target folder");
    return QString();
}

} // namespace

QString checkZipEntries(const QString &zipPath, const QString &dirPath)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return QStringLiteral("Can not open archive %1").arg(zipPath);
    const QString cleanDir = QDir::cleanPath(QDir(dirPath).absolutePath());
    const QString canonicalDir = QFileInfo(cleanDir).canonicalFilePath();
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return QStringLiteral("Can not read the entries of archive %1").arg(zipPath);
        QString problem
            = info.isSymbolicLink() ? QStringLiteral("symbolic link") : entryProblem(info.name, cleanDir, canonicalDir);
        if (!problem.isEmpty())
            return QStringLiteral("Refused archive %1: entry \"%2\" (%3)").arg(zipPath, info.name, problem);
    }
    if (zip.getZipError() != UNZ_OK)
        return QStringLiteral("Can not read the entries of archive %1").arg(zipPath);
    return QString();
}
