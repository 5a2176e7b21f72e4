#include "boardstore.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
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

// The board as a store that starts on the folder reads it; a null object
// when it cannot.
QJsonObject loaded(const QString &folder)
{
    BoardStore store(folder);
    QString error;
    return store.load(&error) ? store.get(kBoard) : QJsonObject {{"error", error}};
}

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
                m_letGo.acquire();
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
    void snapshotCatchesUpWhenChangesStop();
    void answersOnlyOnceSynced();
    void failedSyncIsRefusedAndLeftOut();
};

void TestBoardStore::loadsWhatIsStored_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QString>("error"); // a part of the reason, for a board that does not load

    const QByteArray snapshot = R"({"0": [{"a": "A"}]})";
    const QByteArray earlierRun
        = QJsonDocument(board(R"({"0": [{"a": "A"}, {"b": "B"}], "2": [{"c": "C"}]})")).toJson(QJsonDocument::Indented);
    QTest::newRow("snapshot of an earlier run") << Files {{kSnapshot, earlierRun}} << board(earlierRun) << QString();
    QTest::newRow("journal after its snapshot")
        << Files {{kSnapshot, snapshot},
                  {kJournal,
                   headerFollowing(snapshot) + adding(0, "b", "B") + R"({"page":0,"remove":["a","x"]})" + "\n"
                       + adding(0, "a", "A2")}}
        << board(R"({"0": [{"b": "B"}, {"a": "A2"}]})") << QString();
    QTest::newRow("journal without a snapshot") << Files {{kJournal, headerFollowing("") + adding(3, "a", "A")}}
                                                << board(R"({"3": [{"a": "A"}]})") << QString();
    QTest::newRow("change cut short at the end")
        << Files {{kSnapshot, snapshot},
                  {kJournal, headerFollowing(snapshot) + adding(0, "b", "B") + adding(0, "c", "C").left(20)}}
        << board(R"({"0": [{"a": "A"}, {"b": "B"}]})") << QString();
    QTest::newRow("journal a fold left behind")
        << Files {{kSnapshot, snapshot}, {kJournal, headerFollowing("an earlier snapshot") + adding(0, "x", "X")}}
        << board(snapshot) << QString();
    QTest::newRow("snapshot that is not a board")
        << Files {{kSnapshot, R"({"0": [{"a": 1}]})"}} << QJsonObject() << "does not read";
    QTest::newRow("change that does not read, then more")
        << Files {{kSnapshot, snapshot},
                  {kJournal, headerFollowing(snapshot) + adding(0, "b", "B").left(20) + "\n" + adding(0, "c", "C")}}
        << QJsonObject() << "line 2";
    QTest::newRow("journal without its header")
        << Files {{kJournal, adding(0, "a", "A")}} << QJsonObject() << "does not name the snapshot";
}

void TestBoardStore::loadsWhatIsStored()
{
    QFETCH(Files, files);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, error);
    QTemporaryDir folder;
    QVERIFY(writeFiles(folder.path(), files));

    const QJsonObject read = loaded(folder.path());
    if (!error.isEmpty()) {
        QVERIFY2(read.value("error").toString().contains(error), qPrintable(read.value("error").toString()));
        QCOMPARE(filesBelow(folder.path()), files); // left as they were
        return;
    }
    QCOMPARE(read, expected);
    // The journal was folded: the snapshot alone holds the board.
    QCOMPARE(filesBelow(folder.path()).keys(), QStringList {kSnapshot});
    QCOMPARE(loaded(folder.path()), expected);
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
        answered = store.get(kBoard);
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

void TestBoardStore::snapshotCatchesUpWhenChangesStop()
{
    QTemporaryDir folder;
    BoardStore store(folder.path());
    Answers answers;
    store.add(kBoard, 0, "a", "A", answers.next());
    store.add(kBoard, 1, "b", "B", answers.next());
    QVERIFY(answers.waitFor(2));
    // What reads the snapshot while the services run sees the board too, a
    // moment after the changes stop.
    const auto snapshot = [&folder] {
        return board(filesBelow(folder.path()).value(kSnapshot));
    };
    QVERIFY(QTest::qWaitFor([&] { return snapshot() == store.get(kBoard); }, 10000));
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
    QCOMPARE(store.get(kBoard), QJsonObject());

    gate.letGo();
    QVERIFY(answers.waitFor(1));
    QCOMPARE(store.get(kBoard), board(R"({"0": [{"a": "A"}]})"));
    QVERIFY(gate.waitUntilHeld());
    gate.letGo();
    QVERIFY(answers.waitFor(2));
    QCOMPARE(answers.errors(), QStringList({QString(), QString()}));
    QCOMPARE(store.get(kBoard), board(R"({"0": [{"a": "A"}, {"b": "B"}]})"));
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
        QCOMPARE(store.get(kBoard), board(R"({"0": [{"a": "A"}, {"c": "C"}]})"));
    }
    // What failed was cut out of the journal, not left for the next start.
    QCOMPARE(loaded(folder.path()), board(R"({"0": [{"a": "A"}, {"c": "C"}]})"));
}

QTEST_GUILESS_MAIN(TestBoardStore)
#include "tst_boardstore.moc"
