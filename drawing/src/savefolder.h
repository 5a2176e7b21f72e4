#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class LogicalPage;
class LogicalShape;

// The folder a whiteboard keeps its pages in: one record file per shape
// (folder + shape id + ".json") and one index per page (folder + page id +
// ".data") listing the ids of the page's saved shapes. The folder text is a
// prefix: it must end with a separator for the files to land inside it.
//
// Ids come from the peer and the board service and become file names, so an
// id that is not a plain name is never turned into a path.
class SaveFolder
{
public:
    // What one index read back: whether it had any text, and the shapes of
    // the records it lists, in index order.
    struct Loaded
    {
        bool indexed = false;
        std::vector<std::unique_ptr<LogicalShape>> shapes;
    };

    // Stores the prefix; a plain file at exactly that path is removed and the
    // folder the files go to is created.
    void setFolder(const QString &folder);
    QString folder() const { return m_folder; }

    // Writes the page's changed shapes and rewrites its index, each file whole
    // or not at all, with one sync for them all. A shape stays changed unless
    // its record was written whole, so a later save retries it.
    void savePage(LogicalPage *page) const;
    // The shapes of the index folder + indexName + ".data", in panel coordinates.
    Loaded load(const QString &indexName) const;

    // Letters, digits, "_" and "-", 1 to 64 of them: what may name a file here.
    static bool isSafeId(const QString &id);

    // Asked with the target's path once a new file's bytes are written and
    // before they replace the old file; false abandons the write as a crash
    // there would. For tests.
    void setCommitCheck(std::function<bool(const QString &path)> check) { m_commitCheck = std::move(check); }

private:
    QString pathOf(const QString &name, const char *suffix) const;
    // The index's text; empty when it is missing.
    QString readIndex(const QString &path) const;
    // Whether a file may be written over: it is new, or not made read-only.
    static bool isReplaceable(const QString &path);

    QString m_folder;
    std::function<bool(const QString &path)> m_commitCheck;
};
