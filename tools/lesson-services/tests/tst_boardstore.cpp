#include "boardstore.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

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
    if (!QTest::qWaitFor([&read] { return read.has_value(); }, 10000))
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

// The warnings logged, from any thread, while the object lives.
class LoggedWarnings
{
public:
    LoggedWarnings()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LoggedWarnings::take);
    }
    ~LoggedWarnings() { qInstallMessageHandler(s_previous); }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_lines;
    }
    bool waitFor(const QString &text) const
    {
        return QTest::qWaitFor([&] { return lines().filter(text).size() > 0; }, 10000);
    }

private:
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg) {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_lines.append(message);
        }
        s_previous(type, context, message);
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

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

// The disk's sync, held on demand: the writer stops in it until let go.
class SyncGate
{
public:
    BoardWriter::Sync sync()
    {
        return [this](int fd) {
            if (m_holdNext.exchange(false)) {
                m_held.release();
                m_letGo.tryAcquire(1, 10000); // a failed check must not leave the writer held
            }
            return ::fdatasync(fd) == 0;
        };
    }
    void holdNext() { m_holdNext = true; }
    bool waitUntilHeld() { return m_held.tryAcquire(1, 10000); }
    void letGo() { m_letGo.release(); }

private:
    std::atomic<bool> m_holdNext {false};
    QSemaphore m_held;
    QSemaphore m_letGo;
};

} // namespace

class TestBoardStore : public QObject
{
    Q_OBJECT
private slots:
    void loadsWhatIsStored_data();
    void loadsWhatIsStored();
    void changesOutliveFoldsAndEnds();
    void foldWaitsForWaitingChanges();
    void answersOnlyOnceSynced();
    void failedSyncIsRefusedAndLeftOut();
    void failedFoldLeavesTheJournalToGoOn();
    void journalsStayWithinTheFileLimit();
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
        // The files are taken while the writer syncs a last change: a kill
        // then, with nothing of the writer's half done but that change.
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
        QVERIFY2(running.contains(kSnapshot), "the journal was never folded");
        QVERIFY(writeFiles(killed.path(), running));
    }
    QCOMPARE(loaded(killed.path()), answered);
    QCOMPARE(filesBelow(folder.path()).keys(), QStringList {kSnapshot});
    QCOMPARE(loaded(folder.path()), answered);
}

void TestBoardStore::foldWaitsForWaitingChanges()
{
    QTemporaryDir folder;
    SyncGate gate;
    BoardStore store(folder.path(), gate.sync());
    Answers answers;
    const QString record(16000, 'r');
    const auto journalBytes = [&folder] {
        return QFileInfo(folder.filePath(kJournal)).size();
    };
    const auto add = [&](const QString &id) {
        store.add(kBoard, 0, id, record, answers.next());
    };
    // A pause folds nothing: a journal is folded only once it has grown
    // enough to pay for rewriting the whole board.
    add("s0");
    QVERIFY(answers.waitFor(1));
    QTest::qWait(1500);
    QVERIFY(!filesBelow(folder.path()).contains(kSnapshot));
    // Up to the change that takes the journal past the size it is folded at.
    const qint64 lineBytes = journalBytes() - headerFollowing("").size();
    for (int n = 1; journalBytes() + lineBytes + 8 <= BoardWriter::kFoldFloorBytes; ++n) {
        add(QString("s%1").arg(n));
        QVERIFY(answers.waitFor(n + 1));
    }
    const int before = answers.errors().size();
    gate.holdNext();
    store.add(kBoard, 0, "past", record + record, answers.next());
    QVERIFY(gate.waitUntilHeld());
    add("waiting"); // comes while the change that asks for a fold syncs
    gate.holdNext();
    gate.letGo();
    QVERIFY(gate.waitUntilHeld());
    QVERIFY2(!filesBelow(folder.path()).contains(kSnapshot), "folded ahead of a change that waited");
    gate.letGo();
    QVERIFY(answers.waitFor(before + 2));
    QCOMPARE(answers.errors().count(QString()), before + 2);
    // Then the fold: the snapshot alone holds the board, both changes among it.
    QVERIFY(QTest::qWaitFor([&] { return journalBytes() < lineBytes; }, 10000));
    QCOMPARE(board(filesBelow(folder.path()).value(kSnapshot)), boardOf(store));
    QCOMPARE(boardOf(store).value("0").toArray().size(), before + 2);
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
