#pragma once

#include "shapesnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DiskSync;
class LogicalPage;
class LogicalShape;

// The folder a whiteboard keeps its pages in: one record file per shape
// (folder + shape id + ".json") and one index per page (folder + page id +
// ".data") listing the ids of the page's saved shapes. The folder text is a
// prefix: it must end with a separator for the files to land inside it.
//
// A save is taken from the page on the thread the page lives on (a
// snapshot: cheap copies of the changed shapes) and written on any thread.
// A shape counts as saved only when its record and an index naming it are on
// the disk; until then it stays changed, so that a later save writes it again.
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

    // One save of a page, as its shapes were when it was taken.
    struct PageSnapshot
    {
        // The prefix the files go to, as it was when the save was taken.
        QString folder;
        QString pageId;
        // Every shape the page holds, in page order.
        QStringList heldIds;
        // The shapes changed since their last save, in page order.
        QList<ShapeSnapshot> changed;
    };

    // What a written save left on the disk.
    struct Outcome
    {
        QString pageId;
        // Every file written and named by the index, every dropped shape unlisted.
        bool landed = false;
        // The changed shapes whose record or index entry did not reach the disk.
        QStringList unsavedIds;
    };

    // Stores the prefix; a plain file at exactly that path is removed and the
    // folder the files go to is created. Temporary files that saves killed
    // before their end left in the folder are removed.
    void setFolder(const QString &folder);
    QString folder() const { return m_folder; }

    // The page's changed shapes, no longer marked changed: the save now
    // carries them. Nothing without a folder.
    std::optional<PageSnapshot> takeSnapshot(LogicalPage *page) const;
    // Writes the changed shapes' records and rewrites the page's index, each
    // file whole or not at all, with one sync for them all, and removes the
    // records of shapes the page no longer holds. Safe on any thread.
    Outcome write(const PageSnapshot &snapshot) const;
    // Successive saves of one page written as one: the index as they would
    // have left it one after the other, each record as the last holds it.
    Outcome write(const QList<PageSnapshot> &saves) const;
    // Marks the shapes of a save that did not reach the disk changed again,
    // those the page still holds.
    static void markUnsaved(LogicalPage *page, const Outcome &outcome);
    // Takes, writes and marks at once, on the calling thread.
    Outcome savePage(LogicalPage *page) const;

    // The shapes of the index folder + indexName + ".data", in panel coordinates.
    Loaded load(const QString &indexName) const;

    // Letters, digits, "_" and "-", 1 to 64 of them: what may name a file here.
    static bool isSafeId(const QString &id);

    // Asked with the target's path once a new file's bytes are written and
    // before they replace the old file; false abandons the write as a crash
    // there would. For tests; set before any save is written.
    void setCommitCheck(std::function<bool(const QString &path)> check) { m_commitCheck = std::move(check); }
    // Not owned; null syncs the disk for real. For tests; set before any save is written.
    void setDiskSync(DiskSync *sync) { m_diskSync = sync; }

private:
    static QString pathOf(const QString &folder, const QString &name, const char *suffix);
    QString pathOf(const QString &name, const char *suffix) const { return pathOf(m_folder, name, suffix); }
    // The index's text; empty when it is missing.
    static QString readIndex(const QString &path);
    // Whether a file may be written over: it is new, or not made read-only.
    static bool isReplaceable(const QString &path);
    void removeStaleTemporaries() const;

    QString m_folder;
    std::function<bool(const QString &path)> m_commitCheck;
    DiskSync *m_diskSync = nullptr;
};
