#include "childprocess.h"
#include "log/tavrolog.h"
#include "loggedlines.h"
#include "session/recordjournal.h"
#include "testdatahome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Records = std::map<quint64, QByteArray>;

Records reopened(const QString &path)
{
    RecordJournal journal(path);
    return journal.takeKept();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

mode_t permissions(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777 : 07777;
}

ino_t inode(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// The files in the folder by name, with what each holds.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, fileBytes(folder + QLatin1Char('/') + name));
    return files;
}

// What this process has read from files so far, in bytes.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

class TestRecordJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keptAcrossReopen();
    void privateToTheUser();
    void goneWhenNothingKept();
    void staysSmallWhileRecordsComeAndGo();
    void unreadableTailSetAside_data();
    void unreadableTailSetAside();
    void setAsideRecordKeptBeside();
    void setAsideFilesStayWithinTheirBound();
    void manyRecordsSetAsideAtOnce_data();
    void manyRecordsSetAsideAtOnce();
    void failedWriteWrittenAgain();
    void failedCompactionKeepsWhatWasWritten();
    void failedCompactionsStayWithinWhatAStartReads();
    void folderThatCannotBeMade();
    void tellsWhatIsNotOnDisk_data();
    void tellsWhatIsNotOnDisk();
    void largeDamagedFileOpensAtOnce_data();
    void largeDamagedFileOpensAtOnce();
    void moreRecordsThanAnyJournalKeeps_data();
    void moreRecordsThanAnyJournalKeeps();
    void filesTheClientNeverWroteStayAsTheyAre_data();
    void filesTheClientNeverWroteStayAsTheyAre();
    void oneRunWritesAJournalAtATime();
    void fifoInTheJournalsPlace_data();
    void fifoInTheJournalsPlace();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestRecordJournal::initTestCase()
{
    // The journal logs through the client's log writer: into a folder of the test's own.
    static TestDataHome home;
    QVERIFY(home.isValid());
    TavroLog::instance()->start();
}

void TestRecordJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("User/u1/waiting/board.journal"));
}

void TestRecordJournal::keptAcrossReopen()
{
    {
        RecordJournal journal(m_path);
        QVERIFY(journal.isOnDisk());
        QVERIFY(journal.takeKept().empty());
        QCOMPARE(journal.nextKey(), quint64(1));
        journal.put(1, "first");
        journal.put(2, "second");
        journal.put(3, QByteArray("bin\0ary", 7));
        journal.remove(2);
        journal.put(1, "first, newer");
        // No flush: the destructor waits for the writes.
    }
    RecordJournal journal(m_path);
    QCOMPARE(journal.nextKey(), quint64(4));
    const Records expected {{1, "first, newer"}, {3, QByteArray("bin\0ary", 7)}};
    QCOMPARE(journal.takeKept(), expected);
    QVERIFY(journal.takeKept().empty()); // handed over once
}

void TestRecordJournal::privateToTheUser()
{
    RecordJournal journal(m_path);
    journal.put(1, "secret");
    QVERIFY(journal.flush());
    QCOMPARE(permissions(QFileInfo(m_path).absolutePath()), mode_t(0700));
    QCOMPARE(permissions(m_path), mode_t(0600));
}

void TestRecordJournal::goneWhenNothingKept()
{
    RecordJournal journal(m_path);
    journal.put(1, "a");
    journal.put(2, "b");
    QVERIFY(journal.flush());
    QVERIFY(QFile::exists(m_path));
    journal.remove(1);
    journal.remove(2);
    QVERIFY(journal.flush());
    QVERIFY(!QFile::exists(m_path));
    // A remove of what was never kept makes no file.
    journal.remove(7);
    QVERIFY(journal.flush());
    QVERIFY(!QFile::exists(m_path));
}

void TestRecordJournal::staysSmallWhileRecordsComeAndGo()
{
    const QByteArray record(1024, 'x');
    RecordJournal journal(m_path);
    journal.put(0, "stays");
    for (quint64 key = 1; key <= 2000; ++key) {
        journal.put(key, record);
        journal.remove(key);
    }
    QVERIFY(journal.flush());
    // Two megabytes went through it; what stays is one small record.
    QVERIFY2(QFileInfo(m_path).size() < 200 * 1024, qPrintable(QString::number(QFileInfo(m_path).size())));
    QCOMPARE(reopened(m_path), (Records {{0, "stays"}}));
}

void TestRecordJournal::unreadableTailSetAside_data()
{
    QTest::addColumn<int>("cut"); // bytes cut off the end; 0: the last byte changed instead
    QTest::addColumn<bool>("garbage"); // the file is not a journal at all
    QTest::addColumn<int>("keptBefore"); // records readable before the damage

    QTest::newRow("last entry cut off by a crash") << 3 << false << 2;
    QTest::newRow("last entry's header alone") << 20 << false << 2;
    QTest::newRow("last entry changed") << 0 << false << 2;
    QTest::newRow("not a journal") << 0 << true << 0;
}

void TestRecordJournal::unreadableTailSetAside()
{
    QFETCH(int, cut);
    QFETCH(bool, garbage);
    QFETCH(int, keptBefore);
    {
        RecordJournal journal(m_path);
        journal.put(1, "one");
        journal.put(2, "two");
        journal.put(3, "three, the last");
    }
    QByteArray bytes = fileBytes(m_path);
    if (garbage)
        bytes = "this is no journal of ours";
    else if (cut > 0)
        bytes.chop(cut);
    else
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x5a);
    writeBytes(m_path, bytes);

    {
        RecordJournal journal(m_path);
        const Records kept = journal.takeKept();
        QCOMPARE(int(kept.size()), keptBefore);
        if (keptBefore > 0)
            QCOMPARE(kept.at(2), QByteArray("two"));
        // Kept beside, never destroyed.
        QVERIFY(QFileInfo(m_path + QStringLiteral(".aside")).size() > 0);
        // What comes after the damage is read at the next open.
        journal.put(9, "after the damage");
    }
    const Records kept = reopened(m_path);
    QCOMPARE(int(kept.size()), keptBefore + 1);
    QCOMPARE(kept.at(9), QByteArray("after the damage"));
}

void TestRecordJournal::setAsideRecordKeptBeside()
{
    {
        RecordJournal journal(m_path);
        journal.put(1, "cannot be used");
        journal.put(2, "fine");
        journal.setAside(1, "cannot be used", QStringLiteral("no room id"));
    }
    QCOMPARE(reopened(m_path), (Records {{2, "fine"}}));
    const QByteArray aside = fileBytes(m_path + QStringLiteral(".aside"));
    QVERIFY(aside.contains("cannot be used"));
    QVERIFY(aside.contains("no room id"));
}

void TestRecordJournal::setAsideFilesStayWithinTheirBound()
{
    const QByteArray large(int(RecordJournal::kMaxAsideBytes * 3 / 2), 'x');
    {
        RecordJournal journal(m_path);
        for (quint64 key = 1; key <= 3; ++key) {
            journal.put(key, large);
            journal.setAside(key, large, QStringLiteral("too large to send"));
            // Each a write of its own, not one of what is set aside at once.
            QVERIFY(journal.flush());
        }
    }
    const QString aside = m_path + QStringLiteral(".aside");
    for (const QString &path : {aside, aside + QStringLiteral(".old")}) {
        QVERIFY(QFileInfo::exists(path));
        QVERIFY2(QFileInfo(path).size() <= RecordJournal::kMaxAsideBytes,
                 qPrintable(QStringLiteral("%1: %2 bytes").arg(path).arg(QFileInfo(path).size())));
    }
    // What was left out is said.
    QVERIFY(fileBytes(aside).contains(QByteArray::number(large.size()) + " bytes, the first"));
}

void TestRecordJournal::manyRecordsSetAsideAtOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("recordBytes");
    QTest::addColumn<bool>("leftOut"); // some are more than the set-aside file keeps

    QTest::newRow("a few") << 3 << 100 << false;
    QTest::newRow("more than the set-aside file keeps") << 20000 << 1000 << true;
}

// A journal full of records its owner cannot use (another run's, a damaged
// folder's) costs a start one write, one disk sync and one log line, and the
// set-aside file stays within its bound.
void TestRecordJournal::manyRecordsSetAsideAtOnce()
{
    QFETCH(int, count);
    QFETCH(int, recordBytes);
    QFETCH(bool, leftOut);
    const auto recordOf = [recordBytes](quint64 key) {
        return "record " + QByteArray::number(key) + ':' + QByteArray(recordBytes, 'x');
    };
    {
        RecordJournal journal(m_path);
        journal.put(0, "stays");
        for (quint64 key = 1; key <= quint64(count); ++key)
            journal.put(key, recordOf(key));
    }
    const QStringList logged = loggedLines([this] {
        RecordJournal journal(m_path);
        std::vector<RecordJournal::Aside> asides;
        for (const auto &[key, bytes] : journal.takeKept()) {
            if (key != 0)
                asides.push_back({key, bytes, key % 2 ? QStringLiteral("odd") : QStringLiteral("even")});
        }
        journal.setAside(asides);
    });
    const QString aside = m_path + QStringLiteral(".aside");
    const QStringList told = logged.filter(QStringLiteral("set aside"));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.front().contains(QStringLiteral("%1 records of %2 set aside in %3").arg(count).arg(m_path, aside)),
             qPrintable(told.front()));
    // One write: the file never started anew, and it keeps the first.
    QVERIFY(!QFileInfo::exists(aside + QStringLiteral(".old")));
    QVERIFY2(QFileInfo(aside).size() <= RecordJournal::kMaxAsideBytes,
             qPrintable(QString::number(QFileInfo(aside).size())));
    const QByteArray asideBytes = fileBytes(aside);
    QVERIFY(asideBytes.contains(recordOf(1) + '\n'));
    QCOMPARE(asideBytes.contains("more set aside with these"), leftOut);
    QCOMPARE(reopened(m_path), (Records {{0, "stays"}}));
}

void TestRecordJournal::failedWriteWrittenAgain()
{
    RecordJournal journal(m_path);
    journal.put(1, "before");
    QVERIFY(journal.flush());
    // The file's place taken by a folder: every write to it fails.
    QVERIFY(QFile::rename(m_path, m_path + QStringLiteral(".moved")));
    QVERIFY(QDir().mkdir(m_path));
    journal.put(2, "while it failed");
    QVERIFY(!journal.flush());
    QVERIFY(QDir().rmdir(m_path));
    // The next change, or flush, writes the whole file again.
    QVERIFY(journal.flush());
    QCOMPARE(reopened(m_path), (Records {{1, "before"}, {2, "while it failed"}}));
}

// A nearly full disk takes the entries but no copy of the whole file: what
// was appended is on the disk and said to be, and the file is compacted once
// it can be.
void TestRecordJournal::failedCompactionKeepsWhatWasWritten()
{
    const QByteArray record(16 * 1024, 'x');
    const QString copy = m_path + QStringLiteral(".new");
    {
        RecordJournal journal(m_path);
        journal.put(1, "first");
        QVERIFY(journal.flush());
        // Where the compacted copy goes, no file can be made.
        QVERIFY(QDir().mkdir(copy));
        // One write each: the compaction fails, and the changes after it
        // are appended all the same.
        for (int round = 0; round < 20; ++round) {
            journal.put(2, record + QByteArray::number(round));
            QVERIFY2(journal.flush(), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(journal.notOnDiskCount(), 0);
        }
        QVERIFY(journal.isOnDisk(2));
        QVERIFY(QFileInfo(m_path).size() > 10 * record.size());

        QVERIFY(QDir().rmdir(copy));
        journal.put(3, "third");
        QVERIFY(journal.flush());
        QVERIFY2(QFileInfo(m_path).size() < 3 * record.size(), qPrintable(QString::number(QFileInfo(m_path).size())));
    }
    QCOMPARE(reopened(m_path), (Records {{1, "first"}, {2, record + "19"}, {3, "third"}}));
}

// Compactions failing for good while large records come and go: past half
// of what a start reads the file takes no more appends, and what the journal
// says is on disk is what the next start finds.
void TestRecordJournal::failedCompactionsStayWithinWhatAStartReads()
{
    const QByteArray record(1024 * 1024, 'x');
    QByteArray lastOnDisk;
    {
        RecordJournal journal(m_path);
        QVERIFY(QDir().mkdir(m_path + QStringLiteral(".new")));
        const int rounds = int(RecordJournal::kMaxFileBytes / record.size()) + 8;
        for (int round = 0; round < rounds; ++round) {
            const QByteArray next = record + QByteArray::number(round);
            journal.put(1, next);
            if (!journal.flush())
                break;
            lastOnDisk = next;
            QVERIFY2(QFileInfo(m_path).size() <= RecordJournal::kMaxFileBytes,
                     qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(QFileInfo(m_path).size())));
        }
        QVERIFY(!journal.isOnDisk(1));
        QCOMPARE(journal.notOnDiskCount(), 1);
    }
    QVERIFY(!lastOnDisk.isEmpty());
    QCOMPARE(reopened(m_path), (Records {{1, lastOnDisk}}));
}

void TestRecordJournal::folderThatCannotBeMade()
{
    const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
    writeBytes(blocker, "a file where the folder should be");
    RecordJournal journal(blocker + QStringLiteral("/waiting/x.journal"));
    QVERIFY(!journal.isOnDisk());
    journal.put(1, "kept in memory by its owner only");
    QVERIFY(!journal.flush());
}

void TestRecordJournal::tellsWhatIsNotOnDisk_data()
{
    QTest::addColumn<QString>("folder"); // the journal's folder, made before it opens
    QTest::addColumn<bool>("writeRefused"); // the disk refuses the writes after the first record
    QTest::addColumn<int>("notOnDisk"); // of the three records put

    QTest::newRow("written") << "the user's alone" << false << 0;
    QTest::newRow("folder open to others") << "open to others" << false << 3;
    QTest::newRow("folder a symlink") << "a symlink" << false << 3;
    QTest::newRow("writes refused") << "the user's alone" << true << 2;
}

// What its owner tells a person who leaves: which records a start would not find.
void TestRecordJournal::tellsWhatIsNotOnDisk()
{
    QFETCH(QString, folder);
    QFETCH(bool, writeRefused);
    QFETCH(int, notOnDisk);
    const QString waiting = QFileInfo(m_path).absolutePath();
    QVERIFY(QDir().mkpath(QFileInfo(waiting).absolutePath()));
    if (folder == "open to others") {
        QVERIFY(QDir().mkdir(waiting));
        QVERIFY(::chmod(QFile::encodeName(waiting).constData(), 0777) == 0);
    } else if (folder == "a symlink") {
        QVERIFY(QDir().mkdir(waiting + ".elsewhere"));
        QVERIFY(::chmod(QFile::encodeName(waiting + ".elsewhere").constData(), 0700) == 0);
        QVERIFY(QFile::link(waiting + ".elsewhere", waiting));
    }

    RecordJournal journal(m_path);
    journal.put(1, "first");
    journal.flush();
    if (writeRefused) {
        QVERIFY(QFile::rename(m_path, m_path + QStringLiteral(".moved")));
        QVERIFY(QDir().mkdir(m_path));
    }
    journal.put(2, "second");
    journal.put(3, "third");
    QCOMPARE(journal.flush(), notOnDisk == 0);
    QCOMPARE(journal.notOnDiskCount(), notOnDisk);
    QCOMPARE(journal.isOnDisk(1), notOnDisk < 3);
    QCOMPARE(journal.isOnDisk(3), notOnDisk == 0);
    // A record taken meanwhile is no longer one to lose.
    journal.remove(3);
    journal.flush();
    QCOMPARE(journal.notOnDiskCount(), qMax(0, notOnDisk - 1));
    if (writeRefused) {
        // Room again: the next flush writes the whole file.
        QVERIFY(QDir().rmdir(m_path));
        QVERIFY(journal.flush());
        QCOMPARE(journal.notOnDiskCount(), 0);
        QVERIFY(journal.isOnDisk(2));
    }
}

void TestRecordJournal::largeDamagedFileOpensAtOnce_data()
{
    QTest::addColumn<QByteArray>("start"); // "journal": three records written by a journal
    QTest::addColumn<qint64>("fileBytes"); // the rest up to it is zeros, a sparse file
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("movedAside"); // else the damage is copied into the set-aside file

    const qint64 larger = RecordJournal::kMaxFileBytes + 1;
    QTest::newRow("larger than any journal, not a journal") << QByteArray("not a journal") << larger << 0 << true;
    QTest::newRow("larger than any journal, records then zeros") << QByteArray("journal") << larger << 0 << true;
    QTest::newRow("records then more zeros than the set-aside file takes")
        << QByteArray("journal") << 3 * RecordJournal::kMaxAsideBytes << 3 << true;
    QTest::newRow("records then a few zeros") << QByteArray("journal") << qint64(4096) << 3 << false;
}

// A start never waits on the size of a file: a file larger than any journal
// is moved aside unread, damage larger than the set-aside file is never
// copied, and neither is read whole. What is moved aside is cut to the
// set-aside file's bound, where the log says.
void TestRecordJournal::largeDamagedFileOpensAtOnce()
{
    QFETCH(QByteArray, start);
    QFETCH(qint64, fileBytes);
    QFETCH(int, kept);
    QFETCH(bool, movedAside);
    if (start == "journal") {
        RecordJournal journal(m_path);
        for (quint64 key = 1; key <= 3; ++key)
            journal.put(key, "good");
    } else {
        const QString folder = QFileInfo(m_path).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        writeBytes(m_path, start);
    }
    {
        QFile file(m_path);
        QVERIFY(file.resize(fileBytes));
    }
    const ino_t damaged = inode(m_path);
    const qint64 readBefore = bytesReadSoFar();
    QVERIFY(readBefore >= 0);

    bool onDisk = false;
    int keptAtOpen = -1;
    qint64 read = -1;
    const QStringList logged = loggedLines([&] {
        RecordJournal journal(m_path);
        onDisk = journal.isOnDisk();
        keptAtOpen = int(journal.takeKept().size());
        read = bytesReadSoFar() - readBefore;
        journal.put(9, "after the damage");
    });
    QVERIFY(onDisk);
    QCOMPARE(keptAtOpen, kept);
    QVERIFY2(read < 1024 * 1024, qPrintable(QStringLiteral("%1 bytes read at open").arg(read)));
    const QString asidePath = m_path + QStringLiteral(".aside");
    QVERIFY2(QFileInfo(asidePath).size() <= RecordJournal::kMaxAsideBytes,
             qPrintable(QString::number(QFileInfo(asidePath).size())));
    const QString damagedPath = m_path + QStringLiteral(".damaged");
    QCOMPARE(QFileInfo::exists(damagedPath), movedAside);
    if (movedAside) {
        // Moved, never copied: the very file, of which a person would look at no more than the set-aside file holds.
        QCOMPARE(inode(damagedPath), damaged);
        QCOMPARE(QFileInfo(damagedPath).size(), qMin(fileBytes, RecordJournal::kMaxAsideBytes));
        QCOMPARE(logged.filter(QStringLiteral("moved aside to %1").arg(damagedPath)).size(), 1);
    } else {
        QVERIFY(QFileInfo(asidePath).size() > fileBytes / 2);
    }
    const Records reopenedRecords = reopened(m_path);
    QCOMPARE(int(reopenedRecords.size()), kept + 1);
    QCOMPARE(reopenedRecords.at(9), QByteArray("after the damage"));
}

void TestRecordJournal::moreRecordsThanAnyJournalKeeps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("movedAside");

    QTest::newRow("as many as any journal keeps") << RecordJournal::kMaxRecords << false;
    QTest::newRow("one more") << RecordJournal::kMaxRecords + 1 << true;
}

// However small its records, a file that holds more of them than any journal
// keeps is read no further and moved aside, as one larger than any: what a
// start holds stays bounded by a file's size.
void TestRecordJournal::moreRecordsThanAnyJournalKeeps()
{
    QFETCH(int, count);
    QFETCH(bool, movedAside);
    {
        RecordJournal journal(m_path);
        for (quint64 key = 1; key <= quint64(count); ++key)
            journal.put(key, QByteArray());
    }
    int kept = -1;
    const QStringList logged = loggedLines([&] {
        RecordJournal journal(m_path);
        kept = int(journal.takeKept().size());
    });
    QCOMPARE(kept, movedAside ? 0 : count);
    QCOMPARE(logged.filter(QStringLiteral("moved aside to %1.damaged").arg(m_path)).size(), movedAside ? 1 : 0);
    QVERIFY(QFileInfo(m_path + QStringLiteral(".damaged")).size() <= RecordJournal::kMaxAsideBytes);
}

void TestRecordJournal::filesTheClientNeverWroteStayAsTheyAre_data()
{
    // Put in the journal's folder before the client starts, to files outside it.
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("movedAside"); // what ".damaged" is after: "link", "file" or "" (nothing)

    QTest::newRow("a link to a large file") << "link to the large file"
                                            << "link";
    QTest::newRow("a second name of a large file") << "second name of the large file"
                                                   << "file";
    QTest::newRow("a link to a journal") << "link to the journal"
                                         << "link";
    QTest::newRow("a link to no file yet") << "link to nothing"
                                           << "link";
    QTest::newRow("links where the journal writes beside its file") << "links beside a damaged journal"
                                                                    << "";
}

// A journal opened, read, cut, written anew and set aside through links and
// second names that someone put in its folder: the files outside the folder
// stay as they were byte for byte, none is made there, what was in the
// journal's place is moved aside untouched (with a log line), and the
// journal goes on in a file of its own.
void TestRecordJournal::filesTheClientNeverWroteStayAsTheyAre()
{
    QFETCH(QString, planted);
    QFETCH(QString, movedAside);
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    const QString large = outside + QStringLiteral("/large");
    const QString otherJournal = outside + QStringLiteral("/journal");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(::chmod(QFile::encodeName(outside).constData(), 0700) == 0);
    // Larger than the set-aside file takes, and than what a damaged file is cut to.
    QByteArray largeBytes(int(RecordJournal::kMaxAsideBytes * 3 / 2), Qt::Uninitialized);
    for (int i = 0; i < largeBytes.size(); ++i)
        largeBytes[i] = char(i * 7 % 251);
    writeBytes(large, largeBytes);
    {
        RecordJournal journal(otherJournal);
        journal.put(1, "not this client's");
    }
    QVERIFY(QFileInfo(otherJournal).isFile());
    const QString folder = QFileInfo(m_path).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
    const auto linkTo = [](const QString &target, const QString &link) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
    };
    if (planted == "link to the large file") {
        QVERIFY(linkTo(large, m_path));
    } else if (planted == "second name of the large file") {
        QVERIFY(::link(QFile::encodeName(large).constData(), QFile::encodeName(m_path).constData()) == 0);
    } else if (planted == "link to the journal") {
        QVERIFY(linkTo(otherJournal, m_path));
    } else if (planted == "link to nothing") {
        QVERIFY(linkTo(outside + QStringLiteral("/nothing"), m_path));
    } else {
        {
            RecordJournal journal(m_path);
            journal.put(1, "kept");
        }
        writeBytes(m_path, fileBytes(m_path) + "a write cut off");
        QVERIFY(linkTo(large, m_path + QStringLiteral(".aside")));
        QVERIFY(linkTo(otherJournal, m_path + QStringLiteral(".new")));
    }
    const QMap<QString, QByteArray> before = filesIn(outside);

    bool onDisk = false;
    bool flushed = false;
    const QStringList logged = loggedLines([&] {
        RecordJournal journal(m_path);
        onDisk = journal.isOnDisk();
        journal.put(9, "ours");
        flushed = journal.flush();
    });
    QVERIFY(onDisk);
    QVERIFY(flushed);
    const QMap<QString, QByteArray> after = filesIn(outside);
    QCOMPARE(after.keys(), before.keys());
    for (const QString &name : before.keys()) {
        QCOMPARE(after.value(name).size(), before.value(name).size());
        QVERIFY2(after.value(name) == before.value(name), qPrintable(name + " changed"));
    }
    const QFileInfo journalFile(m_path);
    QVERIFY(journalFile.isFile() && !journalFile.isSymLink());
    QCOMPARE(reopened(m_path).at(9), QByteArray("ours"));
    const QString damagedPath = m_path + QStringLiteral(".damaged");
    QCOMPARE(QFileInfo(damagedPath).isSymLink(), movedAside == "link");
    if (movedAside == "file")
        QCOMPARE(inode(damagedPath), inode(large));
    if (movedAside.isEmpty()) {
        QVERIFY(!QFileInfo::exists(damagedPath));
        QVERIFY(fileBytes(m_path + QStringLiteral(".aside")).contains("a write cut off"));
        QVERIFY(!QFileInfo(m_path + QStringLiteral(".aside")).isSymLink());
    } else {
        QCOMPARE(logged.filter(QStringLiteral("moved aside to %1 untouched").arg(damagedPath)).size(), 1);
    }
}

// Two runs of the client on one account's folder: one writes the journal,
// the other keeps its records in memory only, so neither undoes the other's.
void TestRecordJournal::oneRunWritesAJournalAtATime()
{
    const int count = 3000;
    ChildProcess runs[2];
    const std::string tags[2] = {"first", "second"};
    std::string opened[2];
    for (int i = 0; i < 2; ++i) {
        QVERIFY(runs[i].start(JOURNAL_WRITER, {m_path.toStdString(), std::to_string(count), tags[i]}));
        QVERIFY(runs[i].waitForLine("open .*", 30000, &opened[i]));
    }
    for (ChildProcess &run : runs)
        QVERIFY(run.writeLine("go"));
    int writer = -1;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(runs[i].waitForExit(60000), 0);
        const bool onDisk = opened[i] == "open on disk";
        QCOMPARE(runs[i].linesMatching("flushed on disk").size(), size_t(onDisk ? 1 : 0));
        if (onDisk) {
            QVERIFY2(writer < 0, "both runs wrote the journal");
            writer = i;
        }
    }
    QVERIFY2(writer >= 0, "neither run wrote the journal");
    Records last;
    for (quint64 key = count - 4; key <= quint64(count); ++key)
        last[key] = QByteArray::fromStdString(tags[writer]) + ':' + QByteArray::number(key);
    QCOMPARE(reopened(m_path), last);
}

QTEST_GUILESS_MAIN(TestRecordJournal)
void TestRecordJournal::fifoInTheJournalsPlace_data()
{
    QTest::addColumn<bool>("read"); // whether something holds the FIFO open to read it
    QTest::newRow("nobody reads it") << false;
    QTest::newRow("something reads it") << true;
}

// A FIFO put in place of a journal while a run of the client writes it: the
// run neither waits on it (and ends as soon as it is done), nor writes the
// records into it; it writes them anew in a file of its own in the FIFO's place.
void TestRecordJournal::fifoInTheJournalsPlace()
{
    QFETCH(bool, read);
    {
        RecordJournal journal(m_path);
        journal.put(1, "before");
    }
    const int count = 20;
    ChildProcess run;
    QVERIFY(run.start(JOURNAL_WRITER, {m_path.toStdString(), std::to_string(count), "run"}));
    QVERIFY(run.waitForLine("open on disk", 30000));
    QVERIFY(::unlink(QFile::encodeName(m_path).constData()) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0);
    const int reader = read ? ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK) : -1;
    QVERIFY(!read || reader >= 0);
    QVERIFY(run.writeLine("go"));

    // Its flush may say the write failed; what it kept is written again as it ends.
    QCOMPARE(run.waitForExit(5000), 0);
    if (read) {
        char byte = 0;
        const ssize_t got = ::read(reader, &byte, 1);
        ::close(reader);
        QVERIFY2(got <= 0, "the records went into the FIFO");
    }
    QVERIFY(QFileInfo(m_path).isFile());
    Records last;
    for (quint64 key = count - 4; key <= quint64(count); ++key)
        last[key] = "run:" + QByteArray::number(key);
    QCOMPARE(reopened(m_path), last);
}

#include "tst_recordjournal.moc"
