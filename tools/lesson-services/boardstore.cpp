/*
 * Keeps the boards in memory in step with what the disk holds. load fills the maps and hands the
 * boards' file states to the writer; after that a change goes to the writer first, and reaches
 * m_files only when deliverFinished runs its callback. The writer's and the reader's threads touch
 * none of the maps: they post to Delivery, whose event brings the results to the owner's thread,
 * so the maps need no lock but that thread needs a running event loop.
 */
#include "boardstore.h"

#include "boardchange.h"
#include "boardfiles.h"
#include "servicelog.h"
#include "storednames.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QSet>

// Calls deliver on the thread it was made on, once per post from any thread.
// What crosses is an event Qt makes, not a functor of ours: the thread
// checker cannot see the locks inside Qt, and would take the data of a
// functor made on one thread and run on another for racing.
class BoardStore::Delivery : public QObject
{
public:
    explicit Delivery(std::function<void()> deliver)
        : m_deliver(std::move(deliver))
    { }
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

protected:
    void customEvent(QEvent *) override { m_deliver(); }

private:
    std::function<void()> m_deliver;
};

BoardStore::BoardStore(const QString &folder, BoardWriter::Sync sync, BoardWriter::Sync foldSync)
    : m_folder(folder)
    , m_delivery(std::make_unique<Delivery>([this] { deliverFinished(); }))
    , m_reader(std::make_unique<BoardReader>([this] { m_delivery->post(); }))
    , m_writer(
          std::make_unique<BoardWriter>(folder, std::move(sync), std::move(foldSync), [this] { m_delivery->post(); }))
{ }

// Defined here, where Delivery is a complete type. The writer still writes its queued changes as
// it ends, but nothing takes the results any more, so their callbacks are not called.
BoardStore::~BoardStore() = default;

QString BoardStore::nameOf(const Key &key)
{
    return QStringLiteral("%1/%2-%3").arg(key.roomId).arg(key.type).arg(key.fileId);
}

// The reverse of nameOf: "1-notes" gives type 1 and file id "notes". The key is filled in even
// when the answer is false, so it counts only with true.
bool BoardStore::readName(const QString &room, const QString &name, Key *key)
{
    key->roomId = room;
    key->type = name.startsWith(QLatin1String("1-")) ? 1 : 0;
    key->fileId = name.mid(2);
    return isPlainName(room) && (name.startsWith(QLatin1String("0-")) || name.startsWith(QLatin1String("1-")))
        && isPlainName(key->fileId);
}

bool BoardStore::load(QString *error)
{
    const QDir folder(m_folder);
    for (const QString &room : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QSet<QString> names;
        const QStringList files = QDir(folder.filePath(room))
                                      .entryList({QStringLiteral("*.json"), QStringLiteral("*.journal")}, QDir::Files);
        // "0-a.json" and "0-a.journal" both give "0-a", so the set has the board read once, also
        // when just one of the two exists. Names ending in ".next" match neither pattern.
        for (const QString &file : files)
            names.insert(QFileInfo(file).completeBaseName());
        for (const QString &name : names) {
            Key key;
            if (!readName(room, name, &key)) {
                qCWarning(lcServices).noquote()
                    << "board files" << folder.filePath(room + '/' + name) << "are not named <type>-<file>: left alone";
                continue;
            }
            BoardPages pages;
            BoardFiles::OnDisk onDisk;
            if (!BoardFiles(m_folder, nameOf(key)).read(&pages, &onDisk, error))
                return false;
            m_files.insert(nameOf(key), std::move(pages));
            m_keys.insert(nameOf(key), key);
            // Handed over after the read, which may rename or cut files: from here on they are the
            // writer's.
            m_writer->takeOver(nameOf(key), onDisk);
        }
    }
    return true;
}

void BoardStore::add(const Key &key, int page, const QString &id, const QString &content, Saved saved)
{
    commit(key, BoardChange::adding(page, id, content),
           [saved = std::move(saved)](int, const QString &error) { saved(error); });
}

void BoardStore::remove(const Key &key, int page, const QStringList &ids, Removed removed)
{
    const QString name = nameOf(key);
    const auto file = m_files.constFind(name);
    // m_files lacks changes still on their way. When an add of s1 is not yet saved, s1 is not
    // found here, but the count is 1, so the removal is queued behind that add.
    const bool holdsOne = file != m_files.constEnd() && file->holdsAny(page, ids);
    // Nothing to remove and nothing on its way that could add one: no write.
    if (!holdsOne && m_unsavedChanges.value(name) == 0) {
        // This answer comes before remove returns; the others come later, through deliverFinished.
        removed(0, QString());
        return;
    }
    commit(key, BoardChange::removing(page, ids), std::move(removed));
}

void BoardStore::commit(const Key &key, const BoardChange &change, Removed done)
{
    const QString name = nameOf(key);
    ++m_unsavedChanges[name];
    m_writer->append(name, change, [this, key, name, change, done = std::move(done)](const QString &error) {
        if (--m_unsavedChanges[name] == 0)
            m_unsavedChanges.remove(name);
        if (!error.isEmpty()) {
            done(-1, error);
            return;
        }
        // toJson looks up a key for every board in m_files, and the next line may create the board
        // there.
        m_keys.insert(name, key);
        // Applied before done is called, so a read that done asks for sees the change.
        done(change.applyTo(&m_files[name]), QString());
    });
}

void BoardStore::deliverFinished()
{
    // The writer finishes changes in the order they were appended, so they are applied in the
    // order their lines stand in the journal.
    for (auto &[done, error] : m_writer->takeFinished())
        done(error);
    for (auto &[done, built] : m_reader->takeFinished())
        done(built);
}

void BoardStore::read(const Key &key, BoardReader::Build build, BoardReader::Done done)
{
    // A copy that shares its data until a change. A file with nothing stored gives an empty board,
    // not an error.
    m_reader->read(m_files.value(nameOf(key)), std::move(build), std::move(done));
}

QJsonArray BoardStore::toJson() const
{
    QJsonArray files;
    for (auto file = m_files.constBegin(); file != m_files.constEnd(); ++file) {
        const Key &key = m_keys[file.key()];
        files.append(QJsonObject {{QStringLiteral("roomId"), key.roomId},
                                  {QStringLiteral("type"), key.type},
                                  {QStringLiteral("fileId"), key.fileId},
                                  {QStringLiteral("pages"), file->idsJson()}});
    }
    return files;
}
