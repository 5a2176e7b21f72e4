#include "log/ziphandler.h"
#include "testarchives.h"
#include "testfiles.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Entries named as given, each a link to /tmp when its flag is set.
bool makeArchive(const QString &path, const QList<QPair<QString, bool>> &entries)
{
    QList<TestZipEntry> zipEntries;
    for (const auto &[name, isLink] : entries)
        zipEntries.append({name, isLink ? QByteArray("/tmp") : QByteArray("data"), isLink});
    return writeTestZip(path, zipEntries);
}
} // namespace

class TestZipHandler : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void refusesUnsafeArchive_data();
    void refusesUnsafeArchive();
    void emptyOrMissingArchiveFails();
};

void TestZipHandler::roundTrip()
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    QVERIFY(writeTestFile(src + "/a.log", "first"));
    QVERIFY(writeTestFile(src + "/sub/deeper/b.dmp", QByteArray(100000, 'z')));
    const QString archive = dir.filePath("out/a.zip");
    QDir().mkpath(dir.filePath("out"));

    ZipHandler zipper;
    QSignalSpy compressed(&zipper, &ZipHandler::compressFinished);
    zipper.compress(src, archive);
    QVERIFY(compressed.wait(10000));
    QCOMPARE(compressed.takeFirst(), (QList<QVariant> {true, src, archive}));

    QSignalSpy extracted(&zipper, &ZipHandler::extractFinished);
    zipper.extract(archive, dir.filePath("back"));
    QVERIFY(extracted.wait(10000));
    QCOMPARE(extracted.takeFirst().value(0).toBool(), true);
    QCOMPARE(readTestFile(dir.filePath("back/a.log")), QByteArray("first"));
    QCOMPARE(readTestFile(dir.filePath("back/sub/deeper/b.dmp")), QByteArray(100000, 'z'));
}

void TestZipHandler::refusesUnsafeArchive_data()
{
    QTest::addColumn<QString>("badEntry");
    QTest::addColumn<bool>("isLink");
    QTest::newRow("parent") << "../evil.txt" << false;
    QTest::newRow("parent inside") << "ok/../../evil.txt" << false;
    QTest::newRow("backslash parent") << "..\\evil.txt" << false;
    QTest::newRow("absolute") << "/tmp/evil.txt" << false;
    QTest::newRow("drive") << "C:/evil.txt" << false;
    QTest::newRow("link") << "ok/link" << true;
}

void TestZipHandler::refusesUnsafeArchive()
{
    QFETCH(QString, badEntry);
    QFETCH(bool, isLink);
    QTemporaryDir dir;
    const QString archive = dir.filePath("bad.zip");
    // A good entry first: nothing at all may be unpacked.
    QVERIFY(makeArchive(archive, {{"first.txt", false}, {badEntry, isLink}}));
    const QString target = dir.filePath("sandbox/target");
    QVERIFY(QDir().mkpath(target));

    ZipHandler zipper;
    QSignalSpy extracted(&zipper, &ZipHandler::extractFinished);
    zipper.extract(archive, target);
    QVERIFY(extracted.wait(10000));
    const QList<QVariant> result = extracted.takeFirst();
    QCOMPARE(result.value(0).toBool(), false);
    QVERIFY2(result.value(1).toString().contains(badEntry), qPrintable(result.value(1).toString()));
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(dir.filePath("sandbox/evil.txt")));
}

void TestZipHandler::emptyOrMissingArchiveFails()
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.zip");
    QVERIFY(makeArchive(empty, {}));
    ZipHandler zipper;
    QSignalSpy extracted(&zipper, &ZipHandler::extractFinished);
    zipper.extract(empty, dir.filePath("out"));
    zipper.extract(dir.filePath("missing.zip"), dir.filePath("out"));
    QTRY_COMPARE_WITH_TIMEOUT(extracted.count(), 2, 10000);
    QCOMPARE(extracted.at(0).value(0).toBool(), false);
    QCOMPARE(extracted.at(1).value(0).toBool(), false);
}

QTEST_MAIN(TestZipHandler)
#include "tst_ziphandler.moc"
