#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Writes a set of files, each whole or not at all, with one durability pass
// for the whole set rather than one per file: every file's bytes go to a
// temporary file beside it first; commit() makes them all durable, then puts
// each in place of its target and makes the replacements durable. Whatever
// was not committed leaves no temporary file behind.
class FileBatch
{
public:
    FileBatch() = default;
    FileBatch(const FileBatch &) = delete;
    FileBatch &operator=(const FileBatch &) = delete;
    ~FileBatch();

    // Writes the bytes beside `path`; false, with nothing changed, when they
    // could not be written.
    bool add(const QString &path, const QByteArray &bytes);

    // `check` is asked with each target once its bytes are durable and before
    // they replace it; false abandons that file as a crash there would.
    // Answers the targets that were replaced.
    QSet<QString> commit(const std::function<bool(const QString &path)> &check = nullptr);

private:
    struct Entry
    {
        QString target;
        QString temporary;
    };

    void discard();

    QList<Entry> m_entries;
};
