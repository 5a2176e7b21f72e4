#include "session/recordjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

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

} // namespace

class TestRecordJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keptAcrossReopen();
    void privateToTheUser();
    void goneWhenNothingKept();
    void staysSmallWhileRecordsComeAndGo();
    void unreadableTailSetAside_data();
    void unreadableTailSetAside();
    void setAsideRecordKeptBeside();
    void failedWriteWrittenAgain();
    void folderThatCannotBeMade();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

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

void TestRecordJournal::folderThatCannotBeMade()
{
    const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
    writeBytes(blocker, "a file where the folder should be");
    RecordJournal journal(blocker + QStringLiteral("/waiting/x.journal"));
    QVERIFY(!journal.isOnDisk());
    journal.put(1, "kept in memory by its owner only");
    QVERIFY(!journal.flush());
}

QTEST_GUILESS_MAIN(TestRecordJournal)
#include "tst_recordjournal.moc"
