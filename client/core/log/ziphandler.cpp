#include "log/ziphandler.h"

#include "zipentries.h"

#include <JlCompress.h>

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
            result.errString = checkZipEntries(zipPath, dirPath);
            if (!result.errString.isEmpty())
                return result;
            result.isSuccess = !JlCompress::extractDir(zipPath, dirPath).isEmpty();
            if (!result.isSuccess)
                result.errString = QStringLiteral("Nothing could be extracted from %1").arg(zipPath);
            return result;
        },
        [this](const ExtractResult &result) { emit extractFinished(result.isSuccess, result.errString); });
}
