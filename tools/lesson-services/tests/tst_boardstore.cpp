#include "boardchange.h"
#include "boardfiles.h"
#include "boardfold.h"
#include "boardstore.h"
#include "loggedwarnings.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Files = QMap<QString, QByteArray>; // path below the boards folder, bytes

const BoardStore::Key kBoard {QStringLiteral("R1"), 0, QStringLiteral("F1")};
const QString kSnapshot = QStringLiteral("R1/0-F1.json");
const QString kJournal = QStringLiteral("R1/0-F1.journal");

QByteArray headerFollowing(const QByteArray &snapshot)
{
    return R"({"follows":")" + QCryptographicHash::hash(snapshot, QCryptographicHash::Md5).toHex() + "\"}\n";
}

QByteArray adding(int page, const QByteArray &id, const QByteArray &content)
{
    return R"({"page":)" + QByteArray::number(page) + R"(,"add":")" + id + R"(","content":")" + content + "\"}\n";
}

QJsonObject board(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Every file below the folder with its bytes.
Files filesBelow(const QString &folder)
{
    Files files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

bool writeFiles(const QString &folder, const Files &files)
{
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QString path = QDir(folder).filePath(it.key());
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly)
            || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

// The board as the store answers a read of it.
QJsonObject boardOf(BoardStore &store, const BoardStore::Key &key = kBoard)
{
    std::optional<QByteArray> read;
    store.read(
        key, [](const BoardPages &pages) { return QJsonDocument(pages.toJson()).toJson(); },
        [&read](const QByteArray &bytes) { read = bytes; });
    // A board of megabytes on a busy machine takes its time.
    if (!QTest::qWaitFor([&read] { return read.has_value(); }, 60000))
        return {{"error", "no answer to the read"}};
    return board(*read);
}

// The board as a store that starts on the folder reads it; {"error": ...}
// when it cannot.
QJsonObject loaded(const QString &folder)
{
    BoardStore store(folder);
    QString error;
    return store.load(&error) ? boardOf(store) : QJsonObject {{"error", error}};
}

// At most this many descriptors more than are open now, while the object lives.
class OpenFileLimit
{
public:
    explicit OpenFileLimit(int more)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = rlim_t(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() + more);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved {};
};

// What a change was answered: "" when saved, else its error.
class Answers
{
public:
    BoardStore::Saved next()
    {
        return [this](const QString &error) {
            m_errors.append(error);
        };
    }
    bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return m_errors.size() >= count; }, 10000);
    }
    const QStringList &errors() const { return m_errors; }

private:
    QStringList m_errors;
};

// The file an open descriptor stands for.
QString pathOf(int fd)
{
    return QFile::symLinkTarget(QString("/proc/self/fd/%1").arg(fd));
}

// The disk's sync, held on demand: the thread that syncs stops in it until let go.
class SyncGate
{
public:
    // Syncs as disk does, once let go when held.
    BoardWriter::Sync sync(BoardWriter::Sync disk = BoardWriter::syncData)
    {
        return [this, disk](int fd) {
            if (takeHold(fd)) {
                m_held.release();
                // A failed check must not leave the thread held; longer than any wait of a check.
                m_letGo.tryAcquire(1, 60000);
            }
            return disk(fd);
        };
    }
    // Holds the next sync, or the next of a file whose path ends in pathEnd.
    void holdNext(const QString &pathEnd = QString())
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdNext = true;
        m_pathEnd = pathEnd;
    }
    bool waitUntilHeld() { return m_held.tryAcquire(1, 10000); }
    void letGo() { m_letGo.release(); }

private:
    bool takeHold(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_holdNext || !pathOf(fd).endsWith(m_pathEnd))
            return false;
        m_holdNext = false;
        return true;
    }

    std::mutex m_mutex;
    bool m_holdNext = false; // under m_mutex
    QString m_pathEnd; // under m_mutex
    QSemaphore m_held;
    QSemaphore m_letGo;
};

// A board of `records` records of the given bytes on page 0, as a fold writes it.
QByteArray snapshotOf(int records, const QByteArray &record)
{
    QJsonArray stored;
    for (int n = 0; n < records; ++n)
        stored.append(QJsonObject {{QString("old%1").arg(n), QString::fromLatin1(record)}});
    return QJsonDocument(QJsonObject {{"0", stored}}).toJson();
}

// The board's files as a crash would leave them, taken at every sync the
// writer makes while a fold is under way and at the first after it, each
// with the number of changes answered before it.
class CrashPoints
{
public:
    struct Point
    {
        Files files;
        int answered = 0;
    };
    explicit CrashPoints(const QString &folder)
        : m_folder(folder)
    { }
    BoardWriter::Sync sync()
    {
        return [this](int fd) {
            take();
            return BoardWriter::syncData(fd);
        };
    }
    void answer() { ++m_answered; }
    std::vector<Point> points() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_points;
    }

private:
    void take()
    {
        // Answered before the files are taken: on disk by then.
        const int answered = m_answered;
        Files files = filesBelow(m_folder);
        const bool folding = files.contains(kSnapshot + ".next") || files.contains(kJournal + ".next");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (folding || m_lastWasFolding)
            m_points.push_back({std::move(files), answered});
        m_lastWasFolding = folding;
    }

    const QString m_folder;
    std::atomic<int> m_answered {0};
    mutable std::mutex m_mutex;
    std::vector<Point> m_points; // under m_mutex
    bool m_lastWasFolding = false; // under m_mutex
};

} // namespace

class TestBoardStore : public QObject
{
    Q_OBJECT
private slots:
    void loadsWhatIsStored_data();
    void loadsWhatIsStored();
    void changesOutliveFoldsAndEnds();
    void foldsOnlyOnceItPays();
    void savesGoOnAcrossAFold_data();
    void savesGoOnAcrossAFold();
    void crashesDuringAFoldKeepWhatWasAnswered();
    void startsWhenAJournalCannotBeFolded();
    void answersOnlyOnceSynced();
    void failedSyncIsRefusedAndLeftOut();
    void failedFoldLeavesTheJournalToGoOn();
    void journalsStayWithinTheFileLimit();
    void switchKeepsTheJournalItSwitches();
    void switchKeepsTheOrderOfChanges();
    void readsLeaveTheStoreFree();
};

void TestBoardStore::loadsWhatIsStored_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QString>("error"); // a part of the reason, for a board that does not load
    QTest::addColumn<QByteArray>("setAside"); // the journal's lines that do not read and what follows them

    const QByteArray snapshot = R"({"0": [{"a": "A"}]})";
    const QByteArray earlierRun
        = QJsonDocument(board(R"({"0": [{"a": "A"}, {"b": "B"}], "2": [{"c": "C"}]})")).toJson(QJsonDocument::Indented);
    QTest::newRow("snapshot of an earlier run")
        << Files {{kSnapshot, earlierRun}} << board(earlierRun) << QString() << QByteArray();
    QTest::newRow("journal after its snapshot")
        << Files {{kSnapshot, snapshot},
                  {kJournal,
                   headerFollowing(snapshot) + adding(0, "b", "B") + R"({"page":0,"remove":["a","x"]})" + "\n"
                       + adding(0, "a", "A2")}}
        << board(R"({"0": [{"b": "B"}, {"a": "A2"}]})") << QString() << QByteArray();
    QTest::newRow("journal without a snapshot") << Files {{kJournal, headerFollowing("") + adding(3, "a", "A")}}
                                                << board(R"({"3": [{"a": "A"}]})") << QString() << QByteArray();
    QTest::newRow("change cut short at the end")
        << Files {{kSnapshot, snapshot},
                  {kJournal, headerFollowing(snapshot) + adding(0, "b", "B") + adding(0, "c", "C").left(20)}}
        << board(R"({"0": [{"a": "A"}, {"b": "B"}]})") << QString() << QByteArray();
    QTest::newRow("journal a fold left behind")
        << Files {{kSnapshot, snapshot}, {kJournal, headerFollowing("an earlier snapshot") + adding(0, "x", "X")}}
        << board(snapshot) << QString() << QByteArray();
    // A power cut may leave a tail that was never synced: blocks of zeros, or
    // of older bytes, among whole lines.
    const QByteArray unsynced = adding(0, "c", "C").left(20) + QByteArray(12, '\0') + "\n" + adding(0, "d", "D");
    QTest::newRow("change that does not read, then more")
        << Files {{kSnapshot, snapshot}, {kJournal, headerFollowing(snapshot) + adding(0, "b", "B") + unsynced}}
        << board(R"({"0": [{"a": "A"}, {"b": "B"}]})") << QString() << unsynced;
    // What a fold beside the changes leaves, whatever moment a run ends at:
    // its snapshot folds "b", the changes answered meanwhile ("c") are in
    // both journals, and "d" was on its way when the run ended.
    const QByteArray folded = QJsonDocument(board(R"({"0": [{"a": "A"}, {"b": "B"}]})")).toJson();
    const QByteArray journal = headerFollowing(snapshot) + adding(0, "b", "B") + adding(0, "c", "C");
    const QByteArray nextJournal = headerFollowing(folded) + adding(0, "c", "C") + adding(0, "d", "D");
    QTest::newRow("a fold never switched in")
        << Files {{kSnapshot, snapshot},
                  {kJournal, journal},
                  {kSnapshot + ".next", folded.left(12)},
                  {kJournal + ".next", nextJournal}}
        << board(R"({"0": [{"a": "A"}, {"b": "B"}, {"c": "C"}]})") << QString() << QByteArray();
    QTest::newRow("a switch ended between its snapshot and its journal")
        << Files {{kSnapshot, folded}, {kJournal, journal}, {kJournal + ".next", nextJournal}}
        << board(R"({"0": [{"a": "A"}, {"b": "B"}, {"c": "C"}, {"d": "D"}]})") << QString() << QByteArray();
    // A fold that left the board's bytes as they were: both journals follow
    // the snapshot, and only the one it was switched from holds every change.
    QTest::newRow("a fold that changed nothing, never switched in")
        << Files {{kSnapshot, snapshot},
                  {kJournal, headerFollowing(snapshot) + adding(0, "a", "A") + adding(0, "b", "B")},
                  {kJournal + ".next", headerFollowing(snapshot) + adding(0, "b", "B") + adding(0, "d", "D")}}
        << board(R"({"0": [{"a": "A"}, {"b": "B"}]})") << QString() << QByteArray();
    QTest::newRow("snapshot that is not a board")
        << Files {{kSnapshot, R"({"0": [{"a": 1}]})"}} << QJsonObject() << "does not read" << QByteArray();
    QTest::newRow("journal without its header")
        << Files {{kJournal, adding(0, "a", "A")}} << QJsonObject() << "does not name the snapshot" << QByteArray();
}

void TestBoardStore::loadsWhatIsStored()
{
    QFETCH(Files, files);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, error);
    QFETCH(QByteArray, setAside);
    QTemporaryDir folder;
    QVERIFY(writeFiles(folder.path(), files));

    const LoggedWarnings warnings;
    const QJsonObject read = loaded(folder.path());
    if (!error.isEmpty()) {
        QVERIFY2(read.value("error").toString().contains(error), qPrintable(read.value("error").toString()));
        QCOMPARE(filesBelow(folder.path()), files); // left as they were
        return;
    }
    QCOMPARE(read, expected);
    // The journal was folded: the snapshot alone holds the board, beside
    // what did not read.
    Files after = filesBelow(folder.path());
    QCOMPARE(after.take(kSnapshot).isEmpty(), false);
    if (setAside.isEmpty()) {
        QCOMPARE(after, Files());
    } else {
        QCOMPARE(after.size(), 1);
        QVERIFY2(after.firstKey().startsWith(kJournal + ".unread-"), qPrintable(after.firstKey()));
        QCOMPARE(after.first(), setAside);
        QCOMPARE(warnings.lines().filter(after.firstKey()).size(), 1);
    }
    QCOMPARE(loaded(folder.path()), expected);
    QCOMPARE(filesBelow(folder.path()).size(), setAside.isEmpty() ? 1 : 2);
}

void TestBoardStore::changesOutliveFoldsAndEnds()
{
    QTemporaryDir folder;
    QTemporaryDir killed; // the folder as a kill would leave it
    SyncGate gate;
    QJsonObject answered;
    {
        BoardStore store(folder.path(), gate.sync());
        // Waves of changes, each more than a journal holds before it is
        // folded, with erases among them.
        Answers answers;
        int removed = 0;
        const int waves = 4;
        const int wave = 300;
        for (int n = 0; n < waves * wave; ++n) {
            store.add(kBoard, n % 3, QString("s%1").arg(n), QString(1000, QChar('a' + n % 26)), answers.next());
            if (n % 4 == 3) {
                store.remove(kBoard, (n - 2) % 3, {QString("s%1").arg(n - 2)},
                             [&removed](int count, const QString &) { removed += count; });
            }
            if (n % wave == wave - 1)
                QVERIFY(answers.waitFor(n + 1));
        }
        // Folded, and no fold under way (the journal folded is short of its
        // next fold): the files are taken while the writer syncs a last
        // change, a kill then, with nothing of the writer's half done but
        // that change.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const Files files = filesBelow(folder.path());
                         return files.contains(kSnapshot) && files.size() == 2
                             && files.value(kJournal).size()
                             < std::max<qint64>(BoardWriter::kFoldFloorBytes, 2 * files.value(kSnapshot).size());
                     },
                     10000),
                 "the journal was never folded");
        gate.holdNext();
        store.add(kBoard, 0, "last", "L", answers.next());
        QVERIFY(gate.waitUntilHeld());
        const Files running = filesBelow(folder.path());
        gate.letGo();
        QVERIFY(answers.waitFor(waves * wave + 1));
        QCOMPARE(answers.errors().count(QString()), waves * wave + 1);
        QCOMPARE(removed, waves * wave / 4);
        answered = boardOf(store);
        QCOMPARE(answered.value("0").toArray().size() + answered.value("1").toArray().size()
                     + answered.value("2").toArray().size(),
                 waves * wave * 3 / 4 + 1);
        QVERIFY(writeFiles(killed.path(), running));
    }
    QCOMPARE(loaded(killed.path()), answered);
    QCOMPARE(filesBelow(folder.path()).keys(), QStringList {kSnapshot});
    QCOMPARE(loaded(folder.path()), answered);
}

void TestBoardStore::foldsOnlyOnceItPays()
{
    QTemporaryDir folder;
    BoardStore store(folder.path());
    Answers answers;
    const QString record(16000, 'r');
    const auto journalBytes = [&folder] {
        return QFileInfo(folder.filePath(kJournal)).size();
    };
    const auto save = [&](const QString &id) {
        store.add(kBoard, 0, id, record, answers.next());
        return answers.waitFor(answers.errors().size() + 1) && answers.errors().last().isEmpty();
    };
    // A pause folds nothing: a journal is folded only once it has grown
    // enough to pay for rewriting the whole board.
    QVERIFY(save("s0"));
    QTest::qWait(1500);
    QVERIFY(!filesBelow(folder.path()).contains(kSnapshot));
    const qint64 lineBytes = journalBytes() - headerFollowing("").size();
    int saved = 1;
    while (journalBytes() + lineBytes <= BoardWriter::kFoldFloorBytes)
        QVERIFY(save(QString("s%1").arg(saved++)));
    QTest::qWait(500);
    QVERIFY2(!filesBelow(folder.path()).contains(kSnapshot), "folded before its journal had grown enough");
    // The change that takes the journal past it: the snapshot alone then
    // holds what its journal held.
    QVERIFY(save(QString("s%1").arg(saved++)));
    QVERIFY(QTest::qWaitFor([&] { return journalBytes() < lineBytes; }, 10000));
    QCOMPARE(board(filesBelow(folder.path()).value(kSnapshot)).value("0").toArray().size(), saved);
    QCOMPARE(boardOf(store).value("0").toArray().size(), saved);
}

void TestBoardStore::savesGoOnAcrossAFold_data()
{
    QTest::addColumn<bool>("dueAtStart");
    QTest::newRow("its journal grows past its fold") << false;
    QTest::newRow("its journal is due when the run starts") << true;
}

void TestBoardStore::savesGoOnAcrossAFold()
{
    QFETCH(bool, dueAtStart);
    // A board of 200 KB and its journal, a few saves short of its fold or past it.
    const QByteArray record(16000, 'r');
    const QByteArray snapshot = snapshotOf(13, record);
    const auto line = [&record](int n) {
        return adding(0, "new" + QByteArray::number(n), record);
    };
    const qint64 foldAtBytes = std::max<qint64>(BoardWriter::kFoldFloorBytes, 2 * snapshot.size());
    QByteArray journal = headerFollowing(snapshot);
    while (journal.size() + (dueAtStart ? 0 : 3 * line(0).size()) <= foldAtBytes)
        journal += adding(0, "j" + QByteArray::number(journal.size()), record);
    QTemporaryDir folder;
    QVERIFY(writeFiles(folder.path(), {{kSnapshot, snapshot}, {kJournal, journal}}));

    // The fold's thread stops once it has written the next snapshot.
    SyncGate foldGate;
    foldGate.holdNext(kSnapshot + ".next");
    QJsonObject answered;
    {
        BoardStore store(folder.path(), BoardWriter::syncData, foldGate.sync());
        auto letGo = qScopeGuard([&foldGate] { foldGate.letGo(); }); // before the store waits for its threads
        QString error;
        QVERIFY2(store.load(&error), qPrintable(error));
        Answers answers;
        int sent = 0;
        const auto save = [&] {
            store.add(kBoard, 0, QString("new%1").arg(sent), QString::fromLatin1(record), answers.next());
            ++sent;
            return answers.waitFor(sent) && answers.errors().last().isEmpty();
        };
        for (qint64 bytes = journal.size(); bytes <= foldAtBytes; bytes += line(sent - 1).size())
            QVERIFY2(save(), qPrintable(answers.errors().value(sent - 1, "no answer")));
        QVERIFY2(foldGate.waitUntilHeld(), "no fold began");

        // Saves are answered while the fold is under way.
        for (int n = 0; n < 3; ++n)
            QVERIFY2(save(), qPrintable(answers.errors().value(sent - 1, "a save waited for the fold")));
        QCOMPARE(readTestFile(folder.filePath(kSnapshot)), snapshot);

        // Switched in once prepared, with those saves and the ones after it.
        letGo.dismiss();
        foldGate.letGo();
        QVERIFY2(QTest::qWaitFor([&] { return readTestFile(folder.filePath(kSnapshot)) != snapshot; }, 30000),
                 "the fold was not switched in");
        for (int n = 0; n < 3; ++n)
            QVERIFY2(save(), qPrintable(answers.errors().value(sent - 1, "no answer")));
        answered = boardOf(store);
        QCOMPARE(answered.value("0").toArray().size(), 13 + journal.count('\n') - 1 + sent);
    }
    QCOMPARE(loaded(folder.path()), answered);
}

void TestBoardStore::crashesDuringAFoldKeepWhatWasAnswered()
{
    QTemporaryDir folder;
    // A board of 400 KB, its journal a few saves short of its fold.
    const QByteArray record(1000, 'r');
    const QByteArray snapshot = snapshotOf(400, record);
    QByteArray journal = headerFollowing(snapshot);
    for (int n = 0; journal.size() + 4 * adding(0, "s0", record).size() <= 2 * snapshot.size(); ++n)
        journal += adding(0, "j" + QByteArray::number(n), record);
    QVERIFY(writeFiles(folder.path(), {{kSnapshot, snapshot}, {kJournal, journal}}));

    CrashPoints crashes(folder.path());
    int sent = 0;
    {
        BoardStore store(folder.path(), crashes.sync());
        QString error;
        QVERIFY2(store.load(&error), qPrintable(error));
        // Saves on and on, a few on their way at once, until the fold is
        // switched in and a few more after it.
        int answered = 0;
        int firstAfterFold = -1;
        const auto folded = [&] {
            return QFileInfo(folder.filePath(kSnapshot)).size() != snapshot.size();
        };
        while (firstAfterFold < 0 || sent < firstAfterFold + 5) {
            if (firstAfterFold < 0 && folded())
                firstAfterFold = sent;
            QVERIFY2(sent < 3000, "the board was not folded");
            store.add(kBoard, 0, QString("s%1").arg(sent++), QString::fromLatin1(record), [&](const QString &error) {
                QVERIFY2(error.isEmpty(), qPrintable(error));
                crashes.answer();
                ++answered;
            });
            QVERIFY(QTest::qWaitFor([&] { return answered > sent - 3; }, 10000));
        }
        QVERIFY(QTest::qWaitFor([&] { return answered == sent; }, 10000));
    }
    const std::vector<CrashPoints::Point> points = crashes.points();
    int duringSwitch = 0;
    for (const CrashPoints::Point &point : points) {
        QTemporaryDir crashed;
        QVERIFY(writeFiles(crashed.path(), point.files));
        duringSwitch += point.files.value(kSnapshot) != snapshot && point.files.contains(kJournal + ".next");
        const QJsonArray read = loaded(crashed.path()).value("0").toArray();
        QSet<QString> ids;
        for (const QJsonValue &shape : read)
            ids.insert(shape.toObject().keys().value(0));
        QCOMPARE(ids.size(), read.size()); // none doubled
        for (int n = 0; n < point.answered; ++n)
            QVERIFY2(ids.contains(QString("s%1").arg(n)),
                     qPrintable(QString("s%1 of %2 answered is lost: %3")
                                    .arg(n)
                                    .arg(point.answered)
                                    .arg(QStringList(point.files.keys()).join(", "))));
    }
    qInfo() << points.size() << "crash points during the fold," << duringSwitch << "during its switch";
    QVERIFY2(duringSwitch > 0, "no crash point between the switch's renames");
    QCOMPARE(loaded(folder.path()).value("0").toArray().size(), 400 + journal.count('\n') - 1 + sent);
}

void TestBoardStore::startsWhenAJournalCannotBeFolded()
{
    QTemporaryDir folder;
    // A board of 200 KB and a journal of 650 KB, past its fold, on a disk with
    // room for the journal but not for the board folded.
    const QByteArray record(16000, 'r');
    const QByteArray snapshot = snapshotOf(13, record);
    QByteArray journal = headerFollowing(snapshot);
    for (int n = 0; n < 40; ++n)
        journal += adding(0, "j" + QByteArray::number(n), record);
    QVERIFY(writeFiles(folder.path(), {{kSnapshot, snapshot}, {kJournal, journal}}));
    const LoggedWarnings warnings;
    QJsonObject answered;
    {
        BoardStore store(folder.path());
        Answers answers;
        const auto save = [&](const QString &id) {
            store.add(kBoard, 0, id, QString::fromLatin1(record), answers.next());
            return answers.waitFor(answers.errors().size() + 1) && answers.errors().last().isEmpty();
        };
        {
            const FileSizeLimit full(720 * 1024);
            QString error;
            QVERIFY2(store.load(&error), qPrintable(error));
            QCOMPARE(boardOf(store).value("0").toArray().size(), 13 + 40);
            for (const QString id : {"a", "b"})
                QVERIFY2(save(id), qPrintable(answers.errors().last()));
            // The log says what waits, and why.
            QVERIFY(warnings.waitFor("not folded"));
            const QString waits = warnings.lines().filter("not folded").join('\n');
            QVERIFY2(waits.contains(kSnapshot) && waits.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))
                         && waits.contains("tried again"),
                     qPrintable(waits));
        }
        // Room again: the fold comes once the journal has grown as much again.
        int saved = 2;
        while (filesBelow(folder.path()).value(kSnapshot) == snapshot && saved < 60)
            QVERIFY2(save(QString("s%1").arg(saved++)), qPrintable(answers.errors().last()));
        QVERIFY2(QTest::qWaitFor([&] { return filesBelow(folder.path()).value(kSnapshot) != snapshot; }, 60000),
                 "not folded once the disk had room");
        answered = boardOf(store);
        QCOMPARE(answered.value("0").toArray().size(), 13 + 40 + saved);
    }
    QCOMPARE(loaded(folder.path()), answered);
    QCOMPARE(filesBelow(folder.path()).keys(), QStringList {kSnapshot});
}

void TestBoardStore::answersOnlyOnceSynced()
{
    QTemporaryDir folder;
    SyncGate gate;
    BoardStore store(folder.path(), gate.sync());
    Answers answers;
    gate.holdNext();
    store.add(kBoard, 0, "a", "A", answers.next());
    QVERIFY(gate.waitUntilHeld());
    gate.holdNext();
    store.add(kBoard, 0, "b", "B", answers.next()); // waits for the next sync
    QTest::qWait(100);
    QCOMPARE(answers.errors().size(), 0);
    QCOMPARE(boardOf(store), QJsonObject());

    gate.letGo();
    QVERIFY(answers.waitFor(1));
    QCOMPARE(boardOf(store), board(R"({"0": [{"a": "A"}]})"));
    QVERIFY(gate.waitUntilHeld());
    gate.letGo();
    QVERIFY(answers.waitFor(2));
    QCOMPARE(answers.errors(), QStringList({QString(), QString()}));
    QCOMPARE(boardOf(store), board(R"({"0": [{"a": "A"}, {"b": "B"}]})"));
}

void TestBoardStore::failedSyncIsRefusedAndLeftOut()
{
    QTemporaryDir folder;
    int syncs = 0;
    {
        BoardStore store(folder.path(), [&syncs](int fd) { return ++syncs != 2 && ::fdatasync(fd) == 0; });
        Answers answers;
        for (const QString id : {"a", "b", "c"}) {
            store.add(kBoard, 0, id, id.toUpper(), answers.next());
            QVERIFY(answers.waitFor(answers.errors().size() + 1));
        }
        QCOMPARE(answers.errors().at(0), QString());
        QVERIFY2(answers.errors().at(1).contains("cannot write"), qPrintable(answers.errors().at(1)));
        QCOMPARE(answers.errors().at(2), QString());
        QCOMPARE(boardOf(store), board(R"({"0": [{"a": "A"}, {"c": "C"}]})"));
    }
    // What failed was cut out of the journal, not left for the next start.
    QCOMPARE(loaded(folder.path()), board(R"({"0": [{"a": "A"}, {"c": "C"}]})"));
}

void TestBoardStore::failedFoldLeavesTheJournalToGoOn()
{
    QTemporaryDir folder;
    // A board of 200 KB: its journal is folded past 400 KB, into 600 KB and more.
    const QString record(16000, 'r');
    QJsonArray stored;
    for (int n = 0; n < 13; ++n)
        stored.append(QJsonObject {{QString("old%1").arg(n), record}});
    QVERIFY(writeFiles(folder.path(), {{kSnapshot, QJsonDocument(QJsonObject {{"0", stored}}).toJson()}}));
    const LoggedWarnings warnings;
    QJsonObject answered;
    {
        BoardStore store(folder.path());
        QString error;
        QVERIFY2(store.load(&error), qPrintable(error));
        Answers answers;
        int sent = 0;
        const auto save = [&] {
            store.add(kBoard, 0, QString("new%1").arg(sent++), record, answers.next());
            return answers.waitFor(sent) && answers.errors().last().isEmpty();
        };
        {
            // A disk with room for the journal, not for the board folded.
            const FileSizeLimit full(576 * 1024);
            while (warnings.lines().filter("fold").isEmpty() && sent < 30)
                QVERIFY2(save(), qPrintable(answers.errors().last()));
            QVERIFY(warnings.waitFor("fold"));
            // The board takes changes on.
            for (int n = 0; n < 5; ++n)
                QVERIFY2(save(), qPrintable(answers.errors().last()));
        }
        // Room again: the fold is tried again as the journal grows, and at the end.
        for (int n = 0; n < 5; ++n)
            QVERIFY2(save(), qPrintable(answers.errors().last()));
        answered = boardOf(store);
        QCOMPARE(answered.value("0").toArray().size(), 13 + sent);
    }
    const QStringList failures = warnings.lines().filter("fold");
    QVERIFY2(failures.size() == 1 && failures.first().contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(failures.join('\n')));
    QCOMPARE(warnings.lines().filter("Unknown error"), QStringList());
    QCOMPARE(filesBelow(folder.path()).keys(), QStringList {kSnapshot});
    QCOMPARE(loaded(folder.path()), answered);
}

void TestBoardStore::journalsStayWithinTheFileLimit()
{
    QTemporaryDir folder;
    const int boards = 2 * BoardWriter::kMaxOpenJournals;
    const auto key = [](int n) {
        return BoardStore::Key {"R1", n % 2, QString("F%1").arg(n)};
    };
    {
        BoardStore store(folder.path());
        Answers answers;
        const OpenFileLimit limit(BoardWriter::kMaxOpenJournals + 8);
        // Twice over every board: the journals closed meanwhile are opened again.
        for (int n = 0; n < 2 * boards; ++n) {
            store.add(key(n % boards), 0, QString("s%1").arg(n), "S", answers.next());
            QVERIFY(answers.waitFor(n + 1));
            QVERIFY2(answers.errors().last().isEmpty(), qPrintable(answers.errors().last()));
        }
    }
    BoardStore store(folder.path());
    QString error;
    QVERIFY2(store.load(&error), qPrintable(error));
    for (int n = 0; n < boards; ++n) {
        const QJsonObject expected {{"0",
                                     QJsonArray {QJsonObject {{QString("s%1").arg(n), "S"}},
                                                 QJsonObject {{QString("s%1").arg(n + boards), "S"}}}}};
        QCOMPARE(boardOf(store, key(n)), expected);
    }
}

void TestBoardStore::switchKeepsTheJournalItSwitches()
{
    QTemporaryDir folder;
    // A board whose journal is due for a fold when the run starts.
    const QByteArray record(16000, 'r');
    const QByteArray snapshot = snapshotOf(1, record);
    QByteArray journal = headerFollowing(snapshot);
    while (journal.size() <= BoardWriter::kFoldFloorBytes)
        journal += adding(0, "j" + QByteArray::number(journal.size()), record);
    QVERIFY(writeFiles(folder.path(), {{kSnapshot, snapshot}, {kJournal, journal}}));
    // The journals of boards "B..." stay open: each ends in a change whose
    // sync failed, and so did the sync of its cut.
    SyncGate gate;
    const BoardWriter::Sync failsOnB = [](int fd) {
        return !pathOf(fd).contains("/R1/0-B") && BoardWriter::syncData(fd);
    };
    const LoggedWarnings warnings;
    {
        BoardStore store(folder.path(), gate.sync(failsOnB));
        Answers answers;
        const int others = BoardWriter::kMaxOpenJournals - 1;
        const auto saveToB = [&](int n) {
            store.add({"R1", 0, QString("B%1").arg(n)}, 0, "s", "S", answers.next());
        };
        for (int n = 0; n + 1 < others; ++n) {
            saveToB(n);
            QVERIFY(answers.waitFor(n + 1));
            QVERIFY(!answers.errors().last().isEmpty());
        }
        // While the writer is held in the last of them, the store reads the
        // board and a change to it comes: its fold begins before the change
        // is written, and carries it over at the switch, when as many
        // journals are open as may be.
        gate.holdNext();
        saveToB(others - 1);
        QVERIFY(gate.waitUntilHeld());
        QString error;
        QVERIFY2(store.load(&error), qPrintable(error));
        store.add(kBoard, 0, "c", "C", answers.next());
        gate.letGo();
        QVERIFY(answers.waitFor(others + 1));
        QCOMPARE(answers.errors().last(), QString());
        const auto folded = [&] {
            return readTestFile(folder.filePath(kSnapshot)) != snapshot;
        };
        QVERIFY(QTest::qWaitFor([&] { return folded() || !warnings.lines().filter("not folded").isEmpty(); }, 30000));
        QCOMPARE(warnings.lines().filter("not folded"), QStringList());
        QVERIFY(folded());
    }
}

void TestBoardStore::switchKeepsTheOrderOfChanges()
{
    // A fold prepared of the journal's "a" and "b"; meanwhile "c" was added
    // and answered (carried over at the switch), and changes still wait when
    // it is switched in: "a" erased, "d" added, "c" replaced where it stands.
    QTemporaryDir folder;
    const QByteArray snapshot = R"({"0": [{"x": "X"}]})";
    const QByteArray journal = headerFollowing(snapshot) + adding(0, "a", "A") + adding(0, "b", "B");
    QVERIFY(writeFiles(folder.path(), {{kSnapshot, snapshot}, {kJournal, journal}}));
    const BoardFiles files(folder.path(), "R1/0-F1");
    const BoardFold::Prepared prepared
        = BoardFold::prepare(files, journal.size(), std::make_shared<BoardFold::Progress>(journal.size()));
    QVERIFY2(prepared.error.isEmpty(), qPrintable(prepared.error));
    const QByteArray answered = BoardChange::adding(0, "c", "C").toLine();
    const QByteArray waiting = BoardChange::removing(0, {"a"}).toLine() + BoardChange::adding(0, "d", "D").toLine()
        + BoardChange::adding(0, "c", "C2").toLine();
    QFile journalFile(folder.filePath(kJournal));
    QVERIFY(journalFile.open(QIODevice::ReadWrite | QIODevice::Append)
            && journalFile.write(answered) == answered.size());
    journalFile.flush();

    const BoardFold::Switched switched = BoardFold::switchIn(
        files, prepared, journalFile.handle(), journal.size() + answered.size(), waiting, BoardWriter::syncData);
    if (switched.fd >= 0)
        ::close(switched.fd);
    QVERIFY2(switched.done, qPrintable(switched.error));
    // Record for record, in the order they were answered.
    QCOMPARE(loaded(folder.path()), board(R"({"0": [{"x": "X"}, {"b": "B"}, {"c": "C2"}, {"d": "D"}]})"));
}

void TestBoardStore::readsLeaveTheStoreFree()
{
    QTemporaryDir folder;
    BoardStore store(folder.path());
    Answers answers;
    store.add(kBoard, 0, "a", "A", answers.next());
    QVERIFY(answers.waitFor(1));

    // A read held while it builds its answer, as a big board's takes a while.
    QSemaphore building;
    QSemaphore letGo;
    std::atomic<bool> builtHere {false};
    std::optional<QByteArray> read;
    const QThread *storeThread = QThread::currentThread();
    store.read(
        kBoard,
        [&](const BoardPages &pages) {
            builtHere = QThread::currentThread() == storeThread;
            building.release();
            letGo.tryAcquire(1, 10000);
            return QJsonDocument(pages.toJson()).toJson();
        },
        [&read](const QByteArray &bytes) { read = bytes; });
    QVERIFY(building.tryAcquire(1, 10000));
    QVERIFY(!builtHere);
    // Meanwhile the store takes changes and answers them.
    store.add(kBoard, 0, "b", "B", answers.next());
    QVERIFY(answers.waitFor(2));
    QCOMPARE(answers.errors(), QStringList({QString(), QString()}));
    QVERIFY(!read.has_value());

    letGo.release();
    QVERIFY(QTest::qWaitFor([&read] { return read.has_value(); }, 10000));
    // The board as it was when the read came.
    QCOMPARE(board(*read), board(R"({"0": [{"a": "A"}]})"));
    QCOMPARE(boardOf(store), board(R"({"0": [{"a": "A"}, {"b": "B"}]})"));
}

QTEST_GUILESS_MAIN(TestBoardStore)
#include "tst_boardstore.moc"
