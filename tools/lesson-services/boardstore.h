#pragma once

#include "boardpages.h"
#include "boardreader.h"
#include "boardwriter.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct BoardChange;

// The shapes stored per room, board type and file, page by page, in the
// order they were added, kept on disk below the folder (BoardFiles) and read
// back at start. A change counts, and is shown and answered, only once it is
// on disk; the disk work runs on a thread of its own (BoardWriter), and so do
// the reads' answers (BoardReader).
class BoardStore
{
public:
    struct Key
    {
        QString roomId;
        int type = 0; // 0 main board, 1 mini board
        QString fileId;
    };
    // An empty error: the change is on disk.
    using Saved = std::function<void(const QString &error)>;
    using Removed = std::function<void(int removed, const QString &error)>;

    // sync and foldSync: as the writer's (BoardWriter).
    explicit BoardStore(const QString &folder, BoardWriter::Sync sync = BoardWriter::syncData,
                        BoardWriter::Sync foldSync = BoardWriter::syncData);
    ~BoardStore();

    // Reads every board stored below the folder, leaving the folds of their
    // journals for later; false with a reason when one cannot be read (its
    // files are left as they are).
    bool load(QString *error);

    // Adds a shape record to a page; a record with the same id on that page
    // is replaced where it stands.
    void add(const Key &key, int page, const QString &id, const QString &content, Saved saved);
    // Removes the named shapes from a page and tells how many it removed.
    void remove(const Key &key, int page, const QStringList &ids, Removed removed);
    // Hands the file's board as it is now to build, on the reads' thread,
    // and what build makes to done, on this thread.
    void read(const Key &key, BoardReader::Build build, BoardReader::Done done);
    // Every file's page numbers and shape ids, for the state view.
    QJsonArray toJson() const;

private:
    static QString nameOf(const Key &key);
    static bool readName(const QString &room, const QString &name, Key *key);
    // Hands the change to the writer; once it is on disk, applies it here.
    void commit(const Key &key, const BoardChange &change, Removed done);
    // What the writer and the reader finished, handed to their callers here.
    void deliverFinished();

    QString m_folder;
    QMap<QString, BoardPages> m_files;
    QMap<QString, Key> m_keys;
    QHash<QString, int> m_unsavedChanges; // per file, changes handed to the writer and not finished
    class Delivery;
    std::unique_ptr<Delivery> m_delivery; // the threads' results are delivered through it, on this thread
    // After m_delivery: they end first.
    std::unique_ptr<BoardReader> m_reader;
    std::unique_ptr<BoardWriter> m_writer;
};
