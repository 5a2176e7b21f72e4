#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class TavroHttpProxy;
class ZipHandler;

// Sends the logs of earlier launches to the administration service and keeps
// the log root tidy. Each pass cleans the root, zips up to 50 earlier launch
// folders (newest first) into one archive each, uploads every archive of at
// most 10 MiB and removes an archive and its folder once the service has
// accepted it; whatever was not delivered waits for a later pass. The folder
// of the current launch is never touched. An archive that some uploader of
// this process is making or sending belongs to that one alone: no other pass
// zips it again or removes it as old.
class TavroUploadLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxFoldersPerPass = 50;
    static constexpr qint64 kMaxArchiveBytes = 10 * 1024 * 1024;

    // Uses the process-wide log writer's key and class-status proxy.
    explicit TavroUploadLog(QObject *parent = nullptr);
    TavroUploadLog(TavroHttpProxy *proxy, const QString &currentKey, QObject *parent = nullptr);
    ~TavroUploadLog() override;

    // Returns at once; zipping and uploading finish in the event loop.
    void uploadLogFiles();

    // The archive name (without ".zip") a launch folder is sent under;
    // empty when nothing in the folder can name it.
    static QString archiveBaseName(const QString &folder);
    // The "date" sent with an archive, taken from its file name.
    static QString datePart(const QString &fileName);

private:
    QString logRoot() const;
    QStringList earlierFolders() const;
    void removeHistoryFile();
    void removeOldZip();
    void removeFile(const QString &path);
    void uploadZip(const QString &zipPath, const QString &folder);
    void onCompressFinished(bool isSuccess, const QString &srcPath, const QString &tarPath);
    void onUploadLogFinished(bool succeeded, const QString &path);
    // False when the archive is in flight already, here or elsewhere.
    bool claim(const QString &zipPath);
    void release(const QString &zipPath);

    TavroHttpProxy *const m_proxy;
    const QString m_currentKey;
    QStringList m_zipList; // every archive this object asked for; only grows
    QHash<QString, QString> m_uploading; // archive -> its folder, until the service answers
    QSet<QString> m_claimed; // archives this object is making or sending
    std::unique_ptr<ZipHandler> m_zipper;
};
