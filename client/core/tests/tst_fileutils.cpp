/*
 * Exercises the helpers that make, copy, clear and remove folders and save text, on real files in
 * a temporary folder. init() gives each case and each data row a new folder, and path() turns a
 * relative name into one inside it, so no files carry over. A typical case writes a small tree,
 * calls one helper, then checks both its return value and what treeOf() reads back, because a
 * failing copy or save must also leave the old files as they were. Failures are brought about for
 * real, by a file size limit or by taking away write permission.
 */
#include "testfiles.h"
#include "util/fileutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Every file below root with its content, as "relative/path=content".
QStringList treeOf(const QString &root)
{
    QStringList entries;
    QDir dir(root);
    // Hidden entries are asked for by name because QDir leaves them out otherwise, and a temporary
    // file left behind could be hidden. Sorting by name makes the result comparable with a literal
    // list.
    const QFileInfoList infos
        = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : infos) {
        // isDir() is also true for a link to a folder, so the walk goes through such links. A
        // folder without files adds no entry, which is why cases about empty folders ask QDir
        // directly.
        if (info.isDir()) {
            for (const QString &inner : treeOf(info.filePath()))
                entries << info.fileName() + "/" + inner;
        } else {
            entries << info.fileName() + "=" + readTestFile(info.filePath());
        }
    }
    return entries;
}

// What a link says, as written; empty for anything else.
QString linkText(const QString &path)
{
    QByteArray text(4096, '\0');
    // readlink() returns the number of bytes it wrote, adds no closing zero and gives -1 for a
    // path that is no link. The text is therefore cut to that length, and a failure becomes an
    // empty string.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
    return length > 0 ? QFile::decodeName(text.left(int(length))) : QString();
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void ensureAndMakeDir_data();
    void ensureAndMakeDir();
    void copyDirCopiesVisibleTree();
    void copyDirReplace_data();
    void copyDirReplace();
    void copyDirReplaceFailureKeepsOldFile();
    void copyDirIntoItselfIsRefused();
    void clearAndRemove();
    void removeDirWithHiddenFileFails();
    void clearDirRemovesLinksNotTheirTargets();
    void linkAsTheTopPathIsNotFollowed();
    void copyDirCopiesLinksAsLinks_data();
    void copyDirCopiesLinksAsLinks();
    void save_data();
    void save();
    void failedSaveKeepsOldContent_data();
    void failedSaveKeepsOldContent();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString path(const QString &relative) const { return m_dir->path() + "/" + relative; }
};

void TestFileUtils::init()
{
    // QtTest calls init() before each data row too. Resetting the pointer deletes the previous
    // QTemporaryDir, which removes its folder from disk.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestFileUtils::ensureAndMakeDir_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("ensureNoCreate");
    QTest::addColumn<bool>("made");
    // An empty relative name gives the temporary folder itself with a slash at its end, so this
    // row also covers an existing path written that way.
    QTest::newRow("existing") << "" << true << true;
    QTest::newRow("nested missing") << "a/b/c" << false << true;
    QTest::newRow("trailing slash") << "d/e/" << false << true;
}

void TestFileUtils::ensureAndMakeDir()
{
    QFETCH(QString, relative);
    const QString target = path(relative);
    // The order matters: the first call must report a missing folder without making it,
    // makeDirPath() then makes it, and the repeated ensureDir() below must find it. For "a/b/c"
    // the three results are false, true, true.
    QTEST(ensureDir(target, false), "ensureNoCreate");
    QTEST(makeDirPath(target), "made");
    QVERIFY(QDir(target).exists());
    QVERIFY(ensureDir(target, false));

    QVERIFY(ensureDir(path("x/y/z"), true));
    QVERIFY(QDir(path("x/y/z")).exists());
    // Without any "/" there is no parent to make.
    QVERIFY(!makeDirPath("no-such-relative-folder-4711"));
}

void TestFileUtils::copyDirCopiesVisibleTree()
{
    QVERIFY(writeTestFile(path("src/a.txt"), "A"));
    QVERIFY(writeTestFile(path("src/sub/deeper/b.txt"), "B"));
    QVERIFY(writeTestFile(path("src/.hidden"), "H"));
    QVERIFY(QDir().mkpath(path("src/empty")));
    QVERIFY(copyDir(path("src"), path("out/copy"), false));
    // The hidden file is missing from the expected list because copyDir() passes over it and still
    // returns true. The empty folder cannot show up in this list, so it is checked separately.
    QCOMPARE(treeOf(path("out/copy")), QStringList({"a.txt=A", "sub/deeper/b.txt=B"}));
    QVERIFY(QDir(path("out/copy/empty")).exists());
}

void TestFileUtils::copyDirReplace_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("after");
    // Copying merges into the target: keep.txt exists in the target alone and survives even when
    // replacing is allowed.
    QTest::newRow("replace") << true << true << QStringList({"a.txt=new A", "keep.txt=K", "sub/b.txt=new B"});
    // Stops at the first file both trees hold.
    QTest::newRow("no replace") << false << false << QStringList({"a.txt=old A", "keep.txt=K", "sub/b.txt=old B"});
}

void TestFileUtils::copyDirReplace()
{
    QFETCH(bool, replace);
    QVERIFY(writeTestFile(path("src/a.txt"), "new A"));
    QVERIFY(writeTestFile(path("src/sub/b.txt"), "new B"));
    QVERIFY(writeTestFile(path("dst/a.txt"), "old A"));
    QVERIFY(writeTestFile(path("dst/sub/b.txt"), "old B"));
    QVERIFY(writeTestFile(path("dst/keep.txt"), "K"));
    QTEST(copyDir(path("src"), path("dst"), replace), "result");
    QTEST(treeOf(path("dst")), "after");
}

void TestFileUtils::copyDirReplaceFailureKeepsOldFile()
{
    // 64 KiB is sixteen times the limit set below, so the copy cannot be completed. The flag
    // starts as true so that the failure has to come from copyDir() itself.
    QVERIFY(writeTestFile(path("src/a.txt"), QByteArray(64 * 1024, 'n')));
    QVERIFY(writeTestFile(path("dst/a.txt"), "old A"));
    bool copied = true;
    {
        // The disk "fills up" after 4 KiB of the new copy.
        FileSizeLimit limit(4096);
        copied = copyDir(path("src"), path("dst"), true);
    }
    QVERIFY(!copied);
    // treeOf() lists hidden files as well, so this proves both that the old content survived and
    // that no partial copy was left beside it.
    QCOMPARE(treeOf(path("dst")), QStringList {"a.txt=old A"});
}

void TestFileUtils::copyDirIntoItselfIsRefused()
{
    QVERIFY(writeTestFile(path("src/a.txt"), "A"));
    QVERIFY(!copyDir(path("src"), path("src/inner"), true));
    QVERIFY(!copyDir(path("src"), path("src"), true));
    // Both paths lead to the same places as in the first call but are spelled differently, so
    // comparing them as plain text would not reveal that the target lies inside the source.
    QVERIFY(!copyDir(path("src/../src"), path("src/./inner/"), true));
    QCOMPARE(treeOf(path("src")), QStringList {"a.txt=A"});
    // A sibling whose name merely starts the same is fine.
    QVERIFY(copyDir(path("src"), path("src2"), false));
    QCOMPARE(treeOf(path("src2")), QStringList {"a.txt=A"});
}

void TestFileUtils::clearAndRemove()
{
    // An empty path is refused, whereas a path that does not exist counts as done: there is
    // nothing left to clear or remove.
    QVERIFY(!clearDir(QString()));
    QVERIFY(!removeDir(QString()));
    QVERIFY(clearDir(path("missing")));
    QVERIFY(removeDir(path("missing")));

    QVERIFY(writeTestFile(path("tree/a.txt"), "A"));
    QVERIFY(writeTestFile(path("tree/sub/b.txt"), "B"));
    QVERIFY(clearDir(path("tree")));
    QVERIFY(QDir(path("tree")).exists());
    // The filter names hidden entries because QDir::AllEntries does not include them.
    QVERIFY(QDir(path("tree")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    QVERIFY(writeTestFile(path("tree/sub/b.txt"), "B"));
    QVERIFY(removeDir(path("tree")));
    QVERIFY(!QFileInfo::exists(path("tree")));
}

void TestFileUtils::removeDirWithHiddenFileFails()
{
    QVERIFY(writeTestFile(path("tree/.hidden"), "H"));
    QVERIFY(writeTestFile(path("tree/seen.txt"), "S"));
    // The visible file is deleted and the hidden one is not, so the folder is not empty and cannot
    // go. The false result therefore comes with a partly cleared tree, not an untouched one.
    QVERIFY(!removeDir(path("tree")));
    QCOMPARE(treeOf(path("tree")), QStringList {".hidden=H"});
}

void TestFileUtils::clearDirRemovesLinksNotTheirTargets()
{
    QVERIFY(writeTestFile(path("precious/data.txt"), "D"));
    QVERIFY(writeTestFile(path("logs/old.log"), "L"));
    // QFile::link() takes what the link points to first and the path of the link second.
    QVERIFY(QFile::link(path("precious"), path("logs/link-to-folder")));
    QVERIFY(QFile::link(path("precious/data.txt"), path("logs/link-to-file")));
    QVERIFY(removeDir(path("logs")));
    QVERIFY(!QFileInfo::exists(path("logs")));
    QCOMPARE(treeOf(path("precious")), QStringList {"data.txt=D"});
}

void TestFileUtils::linkAsTheTopPathIsNotFollowed()
{
    QVERIFY(writeTestFile(path("precious/data.txt"), "D"));
    QVERIFY(QFile::link(path("precious"), path("cache")));
    QVERIFY(!clearDir(path("cache")));
    // With a slash at its end, the system resolves the path to the linked folder, so a check for a
    // link has to drop the slash first. removeDir() below must do the same and delete just the
    // link.
    QVERIFY(!clearDir(path("cache/")));
    QCOMPARE(treeOf(path("precious")), QStringList {"data.txt=D"});
    QVERIFY(removeDir(path("cache/")));
    QVERIFY(!QFileInfo(path("cache")).isSymLink());
    QCOMPARE(treeOf(path("precious")), QStringList {"data.txt=D"});
}

void TestFileUtils::copyDirCopiesLinksAsLinks_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("new target") << false;
    QTest::newRow("replacing") << true;
}

void TestFileUtils::copyDirCopiesLinksAsLinks()
{
    QFETCH(bool, replace);
    QVERIFY(writeTestFile(path("src/a.txt"), "A"));
    QVERIFY(writeTestFile(path("outside/secret.txt"), "S"));
    // A link to an ancestor, one to a file beside it and one to elsewhere.
    QVERIFY(QFile::link("..", path("src/up")));
    QVERIFY(QFile::link("a.txt", path("src/alias")));
    QVERIFY(QFile::link(path("outside"), path("src/away")));
    if (replace) {
        QVERIFY(writeTestFile(path("dst/alias"), "old"));
        // This link points nowhere, so QFile::exists() reports false for it although the name is
        // taken. Replacing has to notice the link itself, or making the new one would fail.
        QVERIFY(QFile::link("elsewhere", path("dst/up")));
    }
    QVERIFY(copyDir(path("src"), path("dst"), replace));
    // The links are read as text because treeOf() would go through "up" to the parent folder and
    // from there into the same tree again.
    QCOMPARE(linkText(path("dst/up")), QString(".."));
    QCOMPARE(linkText(path("dst/alias")), QString("a.txt"));
    QCOMPARE(linkText(path("dst/away")), path("outside"));
    QCOMPARE(readTestFile(path("dst/a.txt")), QByteArray("A"));
}

void TestFileUtils::save_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file in new folders") << "a/b/c/file.json" << false;
    QTest::newRow("replaces old content") << "file.json" << true;
}

void TestFileUtils::save()
{
    QFETCH(QString, relative);
    QFETCH(bool, existing);
    const QString target = path(relative);
    // The old content is far longer than the new, which takes 18 bytes in UTF-8, so a save that
    // overwrote without shortening would leave a tail of x behind.
    if (existing)
        QVERIFY(writeTestFile(target, QByteArray(10000, 'x')));
    const QString content = QStringLiteral("{\"name\":\"课件\"}\n");
    QVERIFY(saveDataToFile(target, content));
    QCOMPARE(readTestFile(target), content.toUtf8());
    // Nothing is left beside it.
    QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files), QStringList {"file.json"});
}

void TestFileUtils::failedSaveKeepsOldContent_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("write interrupted") << "interrupted";
    QTest::newRow("read-only target") << "read-only file";
    QTest::newRow("read-only folder") << "read-only folder";
}

void TestFileUtils::failedSaveKeepsOldContent()
{
    QFETCH(QString, how);
    const QString target = path("keep/file.json");
    QVERIFY(writeTestFile(target, "old content"));
    const QString big(64 * 1024, QLatin1Char('n'));

    bool saved = true;
    if (how == "interrupted") {
        // The disk "fills up" after 4 KiB of the new content.
        FileSizeLimit limit(4096);
        saved = saveDataToFile(target, big);
    } else {
        // Root may write regardless of permission bits, so the save would succeed and the two
        // read-only rows would test nothing.
        if (geteuid() == 0)
            QSKIP("file permissions do not bind root");
        // A read-only file in a writable folder can still be replaced by renaming another over it,
        // so that row expects the save to respect the file's own permission. In the other row it
        // is the folder that accepts no new entries.
        const QString locked = how == "read-only file" ? target : path("keep");
        const QFileDevice::Permissions before = QFile::permissions(locked);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        saved = saveDataToFile(target, big);
        // Permissions are restored before the checks because a failed check returns at once, and a
        // locked folder could not be emptied when the temporary folder is removed.
        QFile::setPermissions(locked, before);
    }
    QVERIFY(!saved);
    QCOMPARE(readTestFile(target), QByteArray("old content"));
    QCOMPARE(QDir(path("keep")).entryList(QDir::Files), QStringList {"file.json"});
}

QTEST_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
