/*
 * Tests file helpers on real files in a temporary directory: copying, clearing, removing, listing,
 * moving and hashing. A fresh source tree is built before each test function and each data row, so
 * a test may damage it without affecting the next. The copy tests compare source and target as
 * maps from relative path to a string of kind, mode and content, so lost hidden entries, mode bits
 * or links show up in one comparison. A folder named outside, reached through links, shows whether
 * a helper changes what lies behind a link.
 */
#include "utility/fileutils.h"

#include "testfiles.h"
#include "treesnapshot.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the text stored in the link itself, so a relative target stays relative, where
// QFile::symLinkTarget() would give an absolute path. A null string means that readlink() failed,
// as it does for a plain file or a missing path.
QString linkText(const QString &path)
{
    // readlink() adds no end mark, so the string is built from the returned length. A text longer
    // than 511 bytes would be cut without an error.
    char buffer[512] = {};
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
    return length < 0 ? QString() : QString::fromUtf8(buffer, int(length));
}

bool makeLink(const QString &text, const QString &path)
{
    return ::symlink(QFile::encodeName(text).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void copyDirectoryReplacing_data();
    void copyDirectoryReplacing();
    void copyDirectoryStopsAtFirstFailure();
    void clearAndRemoveReachHiddenEntriesButNotThroughLinks();
    void removeDirectoryPaths_data();
    void removeDirectoryPaths();
    void copyFileSamePath_data();
    void copyFileSamePath();
    void listing();
    void trailingSlashes_data();
    void trailingSlashes();
    void moveFileWithRetryGivesUpAfterFiveAttempts();
    void moveFileWithRetryNeverReplaces();
    void diskFreeSpace();
    void md5AndTextCopy();

private:
    QString source() const { return m_dir->filePath(QStringLiteral("source")); }
    QString target() const { return m_dir->filePath(QStringLiteral("target")); }

    // Replaced by init(); the old directory is deleted from disk when its object goes. source()
    // and target() dereference this pointer, so they can be used only once init() has run.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileUtils::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The product-like tree every copy test starts from.
    QVERIFY(writeTestFile(source() + "/a.txt", "new a"));
    QVERIFY(writeTestFile(source() + "/sub/b.txt", "new b"));
    QVERIFY(writeTestFile(source() + "/.hidden", "hidden"));
    QVERIFY(writeTestFile(source() + "/sub/.dot/c.txt", "hidden folder"));
    QVERIFY(writeTestFile(source() + "/run.sh", "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(source() + "/run.sh",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // The link is relative to its own folder, so in a faithful copy it points at the copy's own
    // sub/b.txt and not back at the source.
    QVERIFY(makeLink(QStringLiteral("sub/b.txt"), source() + "/link"));
    QVERIFY(QDir().mkpath(source() + "/empty"));
}

void TestFileUtils::copyDirectoryReplacing_data()
{
    QTest::addColumn<QString>("targetState");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("allCopied");
    QTest::addColumn<QString>("aTxt"); // what target/a.txt holds afterwards
    QTest::newRow("into a missing target") << "missing" << true << true << "file:644:new a";
    QTest::newRow("over older files") << "old files" << true << true << "file:644:new a";
    QTest::newRow("overwrite off keeps a file") << "old files" << false << false << "file:644:old a";
    QTest::newRow("a folder in the way is set aside") << "folder in the way" << true << true << "file:644:new a";
    // The folder at a.txt cannot be renamed because the dated names are taken, so it stays a
    // folder, the result is false and the other entries are still copied.
    QTest::newRow("second set-aside in the same second") << "set-aside taken" << true << false << "dir";
    QTest::newRow("a link in the target where a folder goes")
        << "link for a folder" << true << true << "file:644:new a";
}

// Puts the target into the state the row names, copies, then checks a.txt alone and the remaining
// entries as one map. a.txt is taken out first because a row may leave it old, new or a folder,
// with set-aside folders beside it.
void TestFileUtils::copyDirectoryReplacing()
{
    QFETCH(QString, targetState);
    QFETCH(bool, overwrite);
    QFETCH(bool, allCopied);
    QFETCH(QString, aTxt);
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(writeTestFile(outside + "/keep.txt", "outside"));
    if (targetState == "old files") {
        QVERIFY(writeTestFile(target() + "/a.txt", "old a"));
        QVERIFY(writeTestFile(target() + "/sub/b.txt", "old b"));
    } else if (targetState == "folder in the way" || targetState == "set-aside taken") {
        // A folder cannot be removed like a file but can be renamed.
        QVERIFY(writeTestFile(target() + "/a.txt/inside", "old"));
    }
    if (targetState == "set-aside taken") {
        const QDateTime now = QDateTime::currentDateTime();
        // The set-aside name carries the time in whole seconds, and the copy runs a little after
        // this loop. Taking 33 names, from 2 seconds back to 30 ahead, covers the second in which
        // the rename happens.
        for (int second = -2; second <= 30; ++second) {
            const QString stamp = now.addSecs(second).toString(QStringLiteral("yyyyMMddhhmmss"));
            // A file inside keeps each folder from being empty, since rename() on Unix may replace
            // an empty folder with another.
            QVERIFY(writeTestFile(target() + "/a.txt.old." + stamp + "/taken", "taken"));
        }
    }
    if (targetState == "link for a folder") {
        QVERIFY(QDir().mkpath(target()));
        QVERIFY(makeLink(outside, target() + "/sub"));
    }
    for (const char *file : {"/a.txt", "/sub/b.txt", "/.hidden", "/sub/.dot/c.txt"})
        QFile::setPermissions(source() + file,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    QCOMPARE(utility::copyDirectoryReplacing(source(), target(), overwrite), allCopied);

    QMap<QString, QString> expected = treeSnapshot(source());
    QMap<QString, QString> actual = treeSnapshot(target());
    QCOMPARE(actual.value("a.txt"), aTxt);
    QStringList setAside;
    for (auto it = actual.begin(); it != actual.end();) {
        // The prefix also matches what lies inside a.txt and inside the set-aside folders. Only a
        // key without a slash is counted, so a set-aside folder counts once and the file in it
        // does not.
        if (it.key().startsWith("a.txt")) {
            if (it.key().startsWith("a.txt.old.") && !it.key().contains('/'))
                setAside.append(it.key());
            it = actual.erase(it);
        } else {
            ++it;
        }
    }
    expected.remove("a.txt");
    if (!overwrite)
        expected["sub/b.txt"] = "file:644:old b";
    // Every other entry arrived as it is: hidden ones, mode bits, the link as a link.
    QCOMPARE(actual, expected);
    QCOMPARE(linkText(target() + "/link"), QStringLiteral("sub/b.txt"));
    // For the link row this shows that the copy did not go through target/sub: writing through the
    // link would have added b.txt to outside.
    QCOMPARE(treeSnapshot(outside), (QMap<QString, QString> {{"keep.txt", "file:644:outside"}}));
    if (targetState == "folder in the way")
        QCOMPARE(setAside.size(), 1);
}

void TestFileUtils::copyDirectoryStopsAtFirstFailure()
{
    // Only the last level of the target is made.
    QVERIFY(!utility::copyDirectory(source(), target() + "/deeper/still", true));
    QVERIFY(!QFileInfo::exists(target()));

    QVERIFY(utility::copyDirectory(source(), target(), false));
    QCOMPARE(treeSnapshot(target()), treeSnapshot(source()));
    // The changed source text tells the two outcomes apart: with overwrite off the target must
    // still read "new a", with it on "newer a".
    QVERIFY(writeTestFile(source() + "/a.txt", "newer a"));
    QVERIFY(!utility::copyDirectory(source(), target(), false));
    QCOMPARE(readTestFile(target() + "/a.txt"), QByteArray("new a"));
    QVERIFY(utility::copyDirectory(source(), target(), true));
    QCOMPARE(readTestFile(target() + "/a.txt"), QByteArray("newer a"));
}

void TestFileUtils::clearAndRemoveReachHiddenEntriesButNotThroughLinks()
{
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(writeTestFile(outside + "/keep.txt", "outside"));
    // One link at the top and one in sub, so that clearDirectory() meets the second and
    // removeDirectory() still has the first to deal with.
    QVERIFY(makeLink(outside, source() + "/to-outside"));
    QVERIFY(makeLink(outside, source() + "/sub/to-outside"));

    utility::clearDirectory(source() + "/sub");
    QVERIFY(QFileInfo(source() + "/sub").isDir());
    QVERIFY(treeSnapshot(source() + "/sub").isEmpty());

    QVERIFY(utility::removeDirectory(source()));
    QVERIFY(!QFileInfo::exists(source()));
    QCOMPARE(readTestFile(outside + "/keep.txt"), QByteArray("outside"));
}

void TestFileUtils::removeDirectoryPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("removed");
    // An empty path is refused, while a missing folder counts as removed because the wanted state
    // already holds.
    QTest::newRow("empty path") << QString() << false;
    QTest::newRow("missing folder") << "missing" << true;
    QTest::newRow("link to a folder: the link goes") << "link-to-outside" << true;
}

void TestFileUtils::removeDirectoryPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, removed);
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(writeTestFile(outside + "/keep.txt", "outside"));
    QVERIFY(makeLink(outside, m_dir->filePath("link-to-outside")));
    // An empty path is passed on unchanged, since filePath() with an empty name gives the
    // temporary directory itself.
    QCOMPARE(utility::removeDirectory(path.isEmpty() ? path : m_dir->filePath(path)), removed);
    QCOMPARE(readTestFile(outside + "/keep.txt"), QByteArray("outside"));
}

void TestFileUtils::copyFileSamePath_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("targetBytes"); // of "copy.txt"
    // Backslashes in the target are read as slashes, so both names are one file and the call
    // reports success and leaves it intact.
    QTest::newRow("target with backslashes names the source") << "source/a.txt"
                                                              << "source\\a.txt" << true << QByteArray("<missing>");
    // In the source a backslash is an ordinary character on Unix, so this names a file that does
    // not exist and the copy fails.
    QTest::newRow("source with backslashes is another name") << "source\\a.txt"
                                                             << "source/a.txt" << false << QByteArray("<missing>");
    QTest::newRow("a real copy") << "source/a.txt"
                                 << "copy.txt" << true << QByteArray("new a");
    QTest::newRow("missing source") << "source/none"
                                    << "copy.txt" << false << QByteArray("<missing>");
}

void TestFileUtils::copyFileSamePath()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, result);
    QFETCH(QByteArray, targetBytes);
    const QString root = m_dir->path() + QLatin1Char('/');
    QCOMPARE(utility::copyFile(root + from, root + to, true), result);
    QCOMPARE(readTestFile(root + "copy.txt"), targetBytes);
    // Also holds for the failing row whose target is source/a.txt: even with overwrite on, a copy
    // that cannot read its source must not delete the target.
    QCOMPARE(readTestFile(source() + "/a.txt"), QByteArray("new a"));
    // Without overwrite an existing target stays.
    QVERIFY(writeTestFile(root + "copy.txt", "old"));
    QVERIFY(!utility::copyFile(source() + "/a.txt", root + "copy.txt", false));
    QCOMPARE(readTestFile(root + "copy.txt"), QByteArray("old"));
}

void TestFileUtils::listing()
{
    QCOMPARE(utility::subdirectoryNames(source() + "/sub"), QStringList {".dot"});
    QVERIFY(utility::subdirectoryNames(QString()).isEmpty());
    // A missing folder and an empty path count as empty, so a true result does not prove that the
    // folder exists.
    QVERIFY(utility::isDirectoryEmpty(m_dir->filePath("missing"), false));
    QVERIFY(utility::isDirectoryEmpty(QString(), false));
    QVERIFY(utility::isDirectoryEmpty(source() + "/empty", false));
    QVERIFY(!utility::isDirectoryEmpty(source() + "/sub/.dot", true)); // a hidden folder's file
    QVERIFY(writeTestFile(m_dir->filePath("only-folders/x/y"), "y"));
    // With true only files directly in the folder count: only-folders holds x and x holds the file
    // y, yet the result is empty. With false the folder x is enough to make it not empty.
    QVERIFY(utility::isDirectoryEmpty(m_dir->filePath("only-folders"), true));
    QVERIFY(!utility::isDirectoryEmpty(m_dir->filePath("only-folders"), false));
    QVERIFY(writeTestFile(m_dir->filePath("only-hidden/.x"), "x"));
    QVERIFY(!utility::isDirectoryEmpty(m_dir->filePath("only-hidden"), true));
}

void TestFileUtils::trailingSlashes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("without");
    QTest::newRow("plain") << "a/b"
                           << "a/b/"
                           << "a/b";
    QTest::newRow("slash") << "a/b/"
                           << "a/b/"
                           << "a/b";
    QTest::newRow("backslash") << "a\\b\\"
                               << "a\\b\\"
                               << "a\\b";
    QTest::newRow("two slashes lose one") << "a//"
                                          << "a//"
                                          << "a/";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestFileUtils::trailingSlashes()
{
    QFETCH(QString, path);
    QFETCH(QString, with);
    QFETCH(QString, without);
    QCOMPARE(utility::withTrailingSlash(path), with);
    QCOMPARE(utility::withoutTrailingSlash(path), without);
}

void TestFileUtils::moveFileWithRetryGivesUpAfterFiveAttempts()
{
    const QString missing = m_dir->filePath("missing");
    const QString to = m_dir->filePath("moved");
    // An announced message that never comes fails the test, so five of them prove at least five
    // failed attempts.
    for (int i = 0; i < 5; ++i)
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^move .*missing to .*moved failed\\. "
                                                               "err: %1$")
                                                    .arg(ENOENT)));
    QList<int> pauses;
    // The pause is passed in as a function, so the test records the waits instead of sitting
    // through them. A pause also follows the last failure: 5 times 500 ms, 2500 ms in all.
    QVERIFY(!moveFileWithRetry(missing, to, [&](int ms) { pauses.append(ms); }));
    QCOMPARE(pauses, (QList<int> {500, 500, 500, 500, 500}));
}

void TestFileUtils::moveFileWithRetryNeverReplaces()
{
    const QString from = source() + "/a.txt";
    const QString to = m_dir->filePath("moved");
    QVERIFY(moveFileWithRetry(from, to, [](int) {}));
    QCOMPARE(readTestFile(to), QByteArray("new a"));
    QVERIFY(!QFileInfo::exists(from));
    for (int i = 0; i < 5; ++i)
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^move .* failed\\. err: %1$").arg(EEXIST)));
    // The target is taken by the first move, so each attempt ends in EEXIST and the text there
    // must stay "new a".
    QVERIFY(!moveFileWithRetry(source() + "/run.sh", to, [](int) {}));
    QCOMPARE(readTestFile(to), QByteArray("new a"));
    QVERIFY(deleteFileOrDefer(to));
    QVERIFY(!deleteFileOrDefer(to));
}

void TestFileUtils::diskFreeSpace()
{
    QVERIFY(utility::getDiskFreeSpace(m_dir->path()) > 0);
    QTest::ignoreMessage(QtDebugMsg, "utility::getDiskFreeSpace: Call to statvfs() failed.");
    // A failed query gives 0, the same value as a full disk; the debug message is the only
    // difference visible here.
    QCOMPARE(utility::getDiskFreeSpace(m_dir->filePath("missing/folder")), qint64(0));
}

void TestFileUtils::md5AndTextCopy()
{
    QVERIFY(writeTestFile(m_dir->filePath("abc"), "abc"));
    QCOMPARE(fileMd5(m_dir->filePath("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^file not exist, file_name:.*missing$"));
    QVERIFY(fileMd5(m_dir->filePath("missing")).isEmpty());

    // Characters outside ASCII and the final newline would show a wrong encoding or a changed line
    // end.
    const QByteArray text = "Grüße, 你好\n";
    QVERIFY(writeTestFile(m_dir->filePath("text.txt"), text));
    QVERIFY(utility::copyTextFile(m_dir->filePath("text.txt"), m_dir->filePath("copy.txt")));
    QCOMPARE(readTestFile(m_dir->filePath("copy.txt")), text);
    QCOMPARE(utility::readFileIfExists(m_dir->filePath("copy.txt")), QString::fromUtf8(text));
    // A missing file reads as empty text, which a caller cannot tell from an empty file.
    QVERIFY(utility::readFileIfExists(m_dir->filePath("missing")).isEmpty());
    QVERIFY(!utility::copyTextFile(m_dir->filePath("missing"), m_dir->filePath("copy2.txt")));
    QVERIFY(!utility::copyTextFile(QString(), m_dir->filePath("copy2.txt")));
}

QTEST_GUILESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
