#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

// Zips a folder into an archive, or unpacks an archive into a folder, on the
// global thread pool; the result arrives as a signal on the handler's thread.
// Several jobs may run at once; each reports on its own. Destroying the
// handler waits for its running jobs (their results are no longer reported),
// so no archive or folder is still being written once it is gone.
class ZipHandler : public QObject
{
    Q_OBJECT
public:
    explicit ZipHandler(QObject *parent = nullptr);
    ~ZipHandler() override;

    // Zips srcPath with all its sub-folders into tarPath.
    void compress(const QString &srcPath, const QString &tarPath);
    // Unpacks zipPath into dirPath. An archive with an entry that would land
    // outside dirPath (absolute, "..", a link) is refused whole, before
    // anything is written (checkZipEntries); so is one that holds no file.
    void extract(const QString &zipPath, const QString &dirPath);

signals:
    void compressFinished(bool isSuccess, const QString &srcPath, const QString &tarPath);
    void extractFinished(bool isSuccess, const QString &errString);

private:
    template<typename T, typename Job, typename Done> void runJob(Job job, Done done);

    QList<QFuture<void>> m_jobs;
};
