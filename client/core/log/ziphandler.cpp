/*
 * Runs zip work on the global thread pool and brings each result back to the handler's thread.
 * Both public calls go through runJob, which pairs the pool job with a watcher owned by the
 * handler. The jobs capture their paths by value and do not touch the handler; signals are emitted
 * from the watcher's callback.
 */
#include "log/ziphandler.h"

#include "zipentries.h"

#include <JlCompress.h>

#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>

namespace {

// In a returned result, errString is empty exactly when isSuccess is true.
struct ExtractResult
{
    bool isSuccess = false;
    QString errString;
};

} // namespace

ZipHandler::ZipHandler(QObject *parent)
    : QObject(parent)
{ }

ZipHandler::~ZipHandler()
{
    for (QFuture<void> &job : m_jobs)
        job.waitForFinished();
}

// Runs job on the global pool and hands its result to done on this handler's thread.
template<typename T, typename Job, typename Done> void ZipHandler::runJob(Job job, Done done)
{
    // Drops finished futures, so the list the destructor waits on does not grow with every job.
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(), [](const QFuture<void> &f) { return f.isFinished(); }),
                 m_jobs.end());
    auto *watcher = new QFutureWatcher<T>(this);
    // Connected before setFuture, so a job that ends at once is still reported.
    connect(watcher, &QFutureWatcher<T>::finished, this, [watcher, done] {
        done(watcher->result());
        watcher->deleteLater();
    });
    const QFuture<T> future = QtConcurrent::run(job);
    m_jobs.append(future);
    watcher->setFuture(future);
}

void ZipHandler::compress(const QString &srcPath, const QString &tarPath)
{
    runJob<bool>([srcPath, tarPath] { return JlCompress::compressDir(tarPath, srcPath, true); },
                 [this, srcPath, tarPath](bool isSuccess) { emit compressFinished(isSuccess, srcPath, tarPath); });
}

void ZipHandler::extract(const QString &zipPath, const QString &dirPath)
{
    runJob<ExtractResult>(
        [zipPath, dirPath] {
            ExtractResult result;
            result.errString = checkZipEntries(zipPath, dirPath);
            if (!result.errString.isEmpty())
                return result;
            // extractDir returns the files it unpacked; an empty list counts as failure.
            result.isSuccess = !JlCompress::extractDir(zipPath, dirPath).isEmpty();
            if (!result.isSuccess)
                result.errString = QStringLiteral("Nothing could be extracted from %1").arg(zipPath);
            return result;
        },
        [this](const ExtractResult &result) { emit extractFinished(result.isSuccess, result.errString); });
}
