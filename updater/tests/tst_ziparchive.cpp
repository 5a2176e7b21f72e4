#include "utility/ziparchive.h"

#include "testarchives.h"
#include "testfiles.h"
#include "treesnapshot.h"

#include <quazip.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An entry named "link:<name>" is a link.
bool makeArchive(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    QList<TestZipEntry> zipEntries;
    for (const auto &[name, bytes] : entries)
        zipEntries.append({name.startsWith("link:") ? name.mid(5) : name, bytes, name.startsWith("link:")});
    return writeTestZip(path, zipEntries);
}

} // namespace

class TestZipArchive : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void roundTrip();
    void emptyArchive();
    void entryInAFolderWithoutItsEntry();
    void existingDestinationKeepsOtherFiles();
    void missingFileStopsTheArchive();
    void refusals();
    void hostileArchives_data();
    void hostileArchives();
    void linkInsideTheDestination();

private:
    QString dir(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestZipArchive::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestZipArchive::roundTrip()
{
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        const QString path = dir(QStringLiteral("in/part%1/日志%2.log").arg(i).arg(i));
        QVERIFY(writeTestFile(path, QByteArray(1000 * (i + 1), char('a' + i))));
        files.append(path);
    }
    QVERIFY(zipFiles(files, dir("logs.zip")));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^dest_dir not exist, make it!"));
    QVERIFY(extractZip(dir("logs.zip"), dir("out")));
    // Each file under its own name, no folders.
    QCOMPARE(QDir(dir("out")).entryList(QDir::Files).size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(readTestFile(dir(QStringLiteral("out/日志%1.log").arg(i))), QByteArray(1000 * (i + 1), char('a' + i)));
}

void TestZipArchive::emptyArchive()
{
    QVERIFY(makeArchive(dir("empty.zip"), {}));
    QVERIFY(QDir().mkpath(dir("out")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^extract file :.*empty.zip$"));
    QVERIFY(extractZip(dir("empty.zip"), dir("out")));
    QVERIFY(treeSnapshot(dir("out")).isEmpty());
}

void TestZipArchive::entryInAFolderWithoutItsEntry()
{
    QVERIFY(makeArchive(dir("deep.zip"), {{"a/b/c.txt", "deep"}}));
    QVERIFY(extractZip(dir("deep.zip"), dir("out")));
    QCOMPARE(readTestFile(dir("out/a/b/c.txt")), QByteArray("deep"));
}

void TestZipArchive::existingDestinationKeepsOtherFiles()
{
    QVERIFY(writeTestFile(dir("out/other.txt"), "stays"));
    QVERIFY(writeTestFile(dir("out/same.txt"), "old"));
    QVERIFY(makeArchive(dir("some.zip"), {{"same.txt", "new"}}));
    QVERIFY(extractZip(dir("some.zip"), dir("out")));
    QCOMPARE(readTestFile(dir("out/same.txt")), QByteArray("new"));
    QCOMPARE(readTestFile(dir("out/other.txt")), QByteArray("stays"));
}

void TestZipArchive::missingFileStopsTheArchive()
{
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files.append(dir(QStringLiteral("in/f%1.txt").arg(i)));
        if (i != 2)
            QVERIFY(writeTestFile(files.last(), "x"));
    }
    QVERIFY(!zipFiles(files, dir("part.zip")));
    QuaZip zip(dir("part.zip"));
    QVERIFY(zip.open(QuaZip::mdUnzip));
    QCOMPARE(zip.getFileNameList(), (QStringList {"f0.txt", "f1.txt"}));
}

void TestZipArchive::refusals()
{
    QVERIFY(!zipFiles({}, dir("none.zip")));
    QVERIFY(!QFileInfo::exists(dir("none.zip")));
    QVERIFY(writeTestFile(dir("f.txt"), "x"));
    QVERIFY(!zipFiles({dir("f.txt")}, "/" + QString(520, 'l') + ".zip"));
    QTest::ignoreMessage(QtCriticalMsg, "input argument error!");
    QVERIFY(!extractZip(QString(), dir("out")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^zip_file not exist! zip_file:.*missing.zip$"));
    QVERIFY(!extractZip(dir("missing.zip"), dir("out")));
    QVERIFY(writeTestFile(dir("notzip.zip"), "not a zip"));
    QTest::ignoreMessage(QtCriticalMsg, "open zip failed");
    QVERIFY(!extractZip(dir("notzip.zip"), dir("out")));
}

void TestZipArchive::hostileArchives_data()
{
    QTest::addColumn<QString>("entry");
    // A link already in the destination, "<name>:<target>", the target
    // relative to the folder that holds the destination.
    QTest::addColumn<QString>("existingLink");
    QTest::newRow("parent") << "../x"
                            << "";
    QTest::newRow("absolute") << "/tmp/orbi-zip-slip-x"
                              << "";
    QTest::newRow("parent inside") << "a/../../x"
                                   << "";
    QTest::newRow("link") << "link:evil"
                          << "";
    QTest::newRow("through a linked folder") << "sub/x"
                                             << "sub:elsewhere";
    QTest::newRow("onto a link to a file") << "same.txt"
                                           << "same.txt:elsewhere/file.txt";
    QTest::newRow("onto a dangling link") << "dangling.txt"
                                          << "dangling.txt:elsewhere/none.txt";
}

void TestZipArchive::hostileArchives()
{
    QFETCH(QString, entry);
    QFETCH(QString, existingLink);
    QVERIFY(writeTestFile(dir("work/elsewhere/file.txt"), "kept"));
    QVERIFY(QDir().mkpath(dir("work/out")));
    if (!existingLink.isEmpty()) {
        const QStringList link = existingLink.split(':');
        QVERIFY(QFile::link(dir("work/" + link.at(1)), dir("work/out/" + link.at(0))));
    }
    const QMap<QString, QString> before = treeSnapshot(dir("work"));
    // A harmless entry first: nothing at all may be written.
    QVERIFY(makeArchive(dir("hostile.zip"), {{"first.txt", "first"}, {entry, "/etc/passwd"}}));
    const QString name = entry.startsWith("link:") ? entry.mid(5) : entry;
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("entry \"%1\"").arg(QRegularExpression::escape(name))));
    QVERIFY(!extractZip(dir("hostile.zip"), dir("work/out")));
    QCOMPARE(treeSnapshot(dir("work")), before);
    QVERIFY(!QFileInfo::exists("/tmp/orbi-zip-slip-x"));
}

void TestZipArchive::linkInsideTheDestination()
{
    // A link that stays inside the destination is no escape.
    QVERIFY(QDir().mkpath(dir("out/real")));
    QVERIFY(QFile::link(dir("out/real"), dir("out/alias")));
    QVERIFY(makeArchive(dir("inside.zip"), {{"alias/x.txt", "inside"}}));
    QVERIFY(extractZip(dir("inside.zip"), dir("out")));
    QCOMPARE(readTestFile(dir("out/real/x.txt")), QByteArray("inside"));
}

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
