#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// The durability calls a batch makes, apart so that a test can count them.
class DiskSync
{
public:
    virtual ~DiskSync() = default;
    // Every file written on the file system that holds `folder` reaches the disk.
    virtual bool syncFileSystem(const QString &folder);
    // The names just put in `folder` last.
    virtual bool syncFolder(const QString &folder);
};

// Writes a set of files, each whole or not at all, with one durability pass
// for the whole set rather than one per file: every file's bytes go to a
// temporary file beside it first; commit() makes them all durable with one
// sync of their file system, then puts each in place of its target in the
// order they were added and makes the replacements durable. Whatever was not
// committed leaves no temporary file behind, unless the process dies first.
class FileBatch
{
public:
    // Null syncs the disk for real.
    explicit FileBatch(DiskSync *sync = nullptr);
    FileBatch(const FileBatch &) = delete;
    FileBatch &operator=(const FileBatch &) = delete;
    ~FileBatch();

    // Writes the bytes beside `path`; false, with nothing changed, when they
    // could not be written.
    bool add(const QString &path, const QByteArray &bytes);

    // `check` is asked with each target once its bytes are durable and before
    // they replace it; false abandons that file as a crash there would.
    // Answers the targets that were replaced and whose new names are durable.
    QSet<QString> commit(const std::function<bool(const QString &path)> &check = nullptr);

    // The target a temporary file of a batch was written for, by its name;
    // empty for any other name.
    static QString targetOfTemporary(const QString &fileName);
    // Whether a batch of this process is writing the temporary file now.
    static bool isInUse(const QString &temporaryPath);

private:
    struct Entry
    {
        QString target;
        QString temporary;
    };

    void discard();

    DiskSync &m_sync;
    QList<Entry> m_entries;
};
