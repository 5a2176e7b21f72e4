#include "log/ziphandler.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

struct ExtractResult
{
    bool isSuccess = false;
    QString errString;
};

// Runs job on the global pool and hands its result to done on handler's thread.
template<typename T, typename Job, typename Done> void runJob(ZipHandler *handler, Job job, Done done)
{
    auto *watcher = new QFutureWatcher<T>(handler);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, handler, [watcher, done] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(job));
}

QString entryProblem(const QString &name, const QString &cleanDir)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')) || (path.size() > 1 && path.at(1) == QLatin1Char(':')))
        return QStringLiteral("absolute path");
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QStringLiteral("\"..\" in path");
    const QString prefix = cleanDir.endsWith(QLatin1Char('/')) ? cleanDir : cleanDir + QLatin1Char('/');
    if (!QDir::cleanPath(prefix + path).startsWith(prefix))
        return QStringLiteral("outside the target folder");
    return QString();
}

} // namespace

ZipHandler::ZipHandler(QObject *parent)
    : QObject(parent)
{ }

void ZipHandler::compress(const QString &srcPath, const QString &tarPath)
{
    runJob<bool>(
        this, [srcPath, tarPath] { return JlCompress::compressDir(tarPath, srcPath, true); },
        [this, srcPath, tarPath](bool isSuccess) { emit compressFinished(isSuccess, srcPath, tarPath); });
}

void ZipHandler::extract(const QString &zipPath, const QString &dirPath)
{
    runJob<ExtractResult>(
        this,
        [zipPath, dirPath] {
            ExtractResult result;
            result.errString = checkEntries(zipPath, dirPath);
            if (!result.errString.isEmpty())
                return result;
            result.isSuccess = !JlCompress::extractDir(zipPath, dirPath).isEmpty();
            if (!result.isSuccess)
                result.errString = QStringLiteral("Nothing could be extracted from %1").arg(zipPath);
            return result;
        },
        [this](const ExtractResult &result) { emit extractFinished(result.isSuccess, result.errString); });
}

QString ZipHandler::checkEntries(const QString &zipPath, const QString &dirPath)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return QStringLiteral("Can not open archive %1").arg(zipPath);
    const QString cleanDir = QDir::cleanPath(QDir(dirPath).absolutePath());
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return QStringLiteral("Can not read the entries of archive %1").arg(zipPath);
        QString problem = info.isSymbolicLink() ? QStringLiteral("symbolic link") : entryProblem(info.name, cleanDir);
        if (!problem.isEmpty())
            return QStringLiteral("Refused archive %1: entry \"%2\" (%3)").arg(zipPath, info.name, problem);
    }
    if (zip.getZipError() != UNZ_OK)
        return QStringLiteral("Can not read the entries of archive %1").arg(zipPath);
    return QString();
}
