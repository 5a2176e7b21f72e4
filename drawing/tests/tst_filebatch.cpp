/*
 * Checks that a batch of file writes leaves the targets alone until commit(), and that commit()
 * asks its callback about each target before replacing it. One test commits with and without a
 * refusal; the other drops the batch uncommitted. Both end by listing the folder, so a leftover
 * temporary file fails them.
 */
#include "filebatch.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

class TestFileBatch : public QObject
{
    Q_OBJECT
private slots:
    void commitReplacesWhatWasWritten_data();
    void commitReplacesWhatWasWritten();
    void nothingCommittedLeavesNothing();
};

void TestFileBatch::commitReplacesWhatWasWritten_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("replaced");
    QTest::addColumn<QByteArray>("aAfter");

    QTest::newRow("all of them") << "" << QStringList({"a", "b"}) << QByteArray("new a");
    // As a crash just before that file was put in place.
    QTest::newRow("one abandoned") << "a" << QStringList({"b"}) << QByteArray("old a");
}

void TestFileBatch::commitReplacesWhatWasWritten()
{
    QFETCH(QString, refused);
    QFETCH(QStringList, replaced);
    QFETCH(QByteArray, aAfter);
    QTemporaryDir dir;
    const auto path = [&](const QString &name) {
        return dir.filePath(name);
    };
    QVERIFY(writeTestFile(path("a"), "old a"));

    FileBatch batch;
    QVERIFY(batch.add(path("a"), "new a"));
    QVERIFY(batch.add(path("b"), "new b"));
    // Written beside the targets, which stay as they were until the commit.
    QCOMPARE(readTestFile(path("a")), QByteArray("old a"));
    QVERIFY(!QFile::exists(path("b")));
    QStringList asked;
    // Refusing "a" must not stop the batch: "b" is still asked about and replaced, and the
    // returned set holds just the targets put in place.
    const QSet<QString> done = batch.commit([&](const QString &target) {
        asked << QFileInfo(target).fileName();
        return QFileInfo(target).fileName() != refused;
    });

    QCOMPARE(asked, QStringList({"a", "b"}));
    QStringList names;
    for (const QString &target : done)
        names << QFileInfo(target).fileName();
    // A QSet has no fixed order, so the names are sorted before they are compared.
    names.sort();
    QCOMPARE(names, replaced);
    QCOMPARE(readTestFile(path("a")), aAfter);
    QCOMPARE(readTestFile(path("b")), QByteArray("new b"));
    // The batch is still alive here, so commit() itself has to clear away the file written for a
    // refused target.
    QCOMPARE(testFolderEntries(dir.path()), QStringList({"a", "b"}));
}

void TestFileBatch::nothingCommittedLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(writeTestFile(dir.filePath("a"), "old a"));
    {
        // The inner block destroys the batch before the folder is listed, because its end is what
        // must remove the file written for "a".
        FileBatch batch;
        QVERIFY(batch.add(dir.filePath("a"), "new a"));
        // A folder where the temporary file would go: nothing is written.
        QVERIFY(!batch.add(dir.filePath("missing/b"), "new b"));
    }
    QCOMPARE(testFolderEntries(dir.path()), QStringList({"a"}));
    QCOMPARE(readTestFile(dir.filePath("a")), QByteArray("old a"));
}

QTEST_MAIN(TestFileBatch)
#include "tst_filebatch.moc"
