#include "packageapplier.h"
#include "packagemaker.h"

#include "testfiles.h"
#include "treesnapshot.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

using patch::Entry;

Q_DECLARE_METATYPE(patch::Entry)

namespace {

// Runs the patcher program; its exit status and standard error.
int runPatcher(const QStringList &arguments, QByteArray *errors = nullptr)
{
    QProcess patcher;
    patcher.start(QStringLiteral(HPATCHZ), arguments);
    if (!patcher.waitForFinished(60000))
        return -1;
    if (errors)
        *errors = patcher.readAllStandardError();
    return patcher.exitStatus() == QProcess::NormalExit ? patcher.exitCode() : -2;
}

Entry fileEntry(const QString &path, Entry::Kind kind, const QByteArray &content)
{
    Entry entry;
    entry.path = path;
    entry.kind = kind;
    entry.length = content.size();
    entry.sha256 = patch::sha256Hex(content);
    return entry;
}

Entry linkEntry(const QString &path, const QString &target)
{
    Entry entry;
    entry.path = path;
    entry.kind = Entry::Link;
    entry.target = target;
    return entry;
}

} // namespace

class TestDirectoryPatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void roundTrip();
    void fullPackageOnAnUnrelatedFolder();
    void refused_data();
    void refused();
    void oldFileNotTheExpectedOne();
    void keptFileOnlyFromTheOldFolder_data();
    void keptFileOnlyFromTheOldFolder();
    void arguments();

private:
    QString dir(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDirectoryPatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The installed version...
    QByteArray big(300 * 1024, 0);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 5);
    QVERIFY(writeTestFile(dir("old/lib/core.so"), big));
    QVERIFY(writeTestFile(dir("old/same.txt"), "unchanged"));
    QVERIFY(writeTestFile(dir("old/removed.txt"), "goes away"));
    QVERIFY(writeTestFile(dir("old/.config/settings.ini"), "[a]\nb=1\n"));
    // ...and the next one: a changed, a new, an empty, an executable and a hidden file, a link.
    big.replace(1000, 5, "EDIT!");
    big.append("tail");
    QVERIFY(writeTestFile(dir("new/lib/core.so"), big));
    QVERIFY(writeTestFile(dir("new/same.txt"), "unchanged"));
    QVERIFY(writeTestFile(dir("new/lib/plugin.so"), "new plugin"));
    QVERIFY(writeTestFile(dir("new/empty.txt"), ""));
    QVERIFY(writeTestFile(dir("new/OrbiClient"), "#!/bin/sh\necho 1.4\n"));
    QVERIFY(QFile::setPermissions(dir("new/OrbiClient"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    QVERIFY(writeTestFile(dir("new/.config/settings.ini"), "[a]\nb=2\n"));
    QVERIFY(QDir().mkpath(dir("new/cache")));
    QVERIFY(::symlink("lib/core.so", QFile::encodeName(dir("new/core-link")).constData()) == 0);
}

void TestDirectoryPatch::roundTrip()
{
    QString error;
    QVERIFY2(patch::makePackage(dir("old"), dir("new"), dir("update.pkg"), &error), qPrintable(error));
    // Mostly a delta: far smaller than the changed file.
    QVERIFY(QFileInfo(dir("update.pkg")).size() < 20 * 1024);
    const QMap<QString, QString> old = treeSnapshot(dir("old"));

    QByteArray errors;
    QCOMPARE(runPatcher({"-C-diff", "-f", dir("old"), dir("update.pkg"), dir("work")}, &errors), 0);
    QVERIFY2(errors.isEmpty(), errors.constData());
    QCOMPARE(treeSnapshot(dir("work")), treeSnapshot(dir("new")));
    QCOMPARE(treeSnapshot(dir("old")), old);
}

void TestDirectoryPatch::fullPackageOnAnUnrelatedFolder()
{
    QString error;
    QVERIFY2(patch::makePackage(dir("missing"), dir("new"), dir("full.pkg"), &error), qPrintable(error));
    QVERIFY(writeTestFile(dir("unrelated/lib/core.so"), "something else"));
    QCOMPARE(runPatcher({"-C-diff", "-f", dir("unrelated"), dir("full.pkg"), dir("work")}), 0);
    QCOMPARE(treeSnapshot(dir("work")), treeSnapshot(dir("new")));
}

void TestDirectoryPatch::refused_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("named"); // in the one line on standard error
    const QByteArray text = "hello";
    const QByteArray frame = patch::compressFrame(text);
    const QList<QByteArray> one {frame};
    auto file = [&](const QString &path) {
        return fileEntry(path, Entry::New, text);
    };
    QTest::newRow("parent segment") << QList<Entry> {file("../x")} << one << 2 << "../x";
    QTest::newRow("absolute path") << QList<Entry> {file("/tmp/x")} << one << 2 << "/tmp/x";
    QTest::newRow("parent inside the path") << QList<Entry> {file("a/../../x")} << one << 2 << "a/../../x";
    QTest::newRow("through a link") << QList<Entry> {linkEntry("l", "sub"), file("l/x")} << one << 2 << "l/x";
    QTest::newRow("link leaving the tree")
        << QList<Entry> {linkEntry("a/evil", "../../outside")} << QList<QByteArray>() << 2 << "a/evil";
    QTest::newRow("absolute link") << QList<Entry> {linkEntry("etc", "/etc")} << QList<QByteArray>() << 2 << "etc";
    QTest::newRow("below a file") << QList<Entry> {file("f"), file("f/x")} << QList<QByteArray> {frame, frame} << 2
                                  << "f/x";
    QTest::newRow("given twice") << QList<Entry> {file("x"), file("x")} << QList<QByteArray> {frame, frame} << 2 << "x";
    Entry wrongDigest = file("x");
    wrongDigest.sha256 = patch::sha256Hex(QByteArray("other"));
    QTest::newRow("wrong digest") << QList<Entry> {wrongDigest} << one << 3 << "x";
    QByteArray corrupted = frame;
    corrupted[corrupted.size() - 5] = char(corrupted.at(corrupted.size() - 5) ^ 0x5a);
    QTest::newRow("corrupted payload") << QList<Entry> {file("x")} << QList<QByteArray> {corrupted} << 3 << "x";
    QTest::newRow("payload of another size") << QList<Entry> {fileEntry("x", Entry::New, "hello!")} << one << 2 << "x";
}

void TestDirectoryPatch::refused()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(int, status);
    QFETCH(QString, named);
    QVERIFY(patch::writePackage(dir("hostile.pkg"), entries, payloads));
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());

    QByteArray errors;
    QCOMPARE(runPatcher({"-C-diff", "-f", dir("old"), dir("hostile.pkg"), dir("work/out")}, &errors), status);
    QCOMPARE(errors.count('\n'), 1);
    QVERIFY2(errors.contains(named.toUtf8()), errors.constData());
    // Nothing outside the work folder changed, and for a refused package nothing in it.
    QMap<QString, QString> after = treeSnapshot(m_dir->path());
    for (auto it = after.begin(); it != after.end();)
        it = it.key().startsWith("work/out/") ? after.erase(it) : std::next(it);
    after.remove("work");
    after.remove("work/out");
    QCOMPARE(after, before);
    if (status == 2)
        QVERIFY(treeSnapshot(dir("work/out")).isEmpty());
}

void TestDirectoryPatch::oldFileNotTheExpectedOne()
{
    QString error;
    QVERIFY(patch::makePackage(dir("old"), dir("new"), dir("update.pkg"), &error));
    // Another installation: the kept file differs, the changed one too.
    QVERIFY(writeTestFile(dir("old/same.txt"), "changed by hand"));
    QByteArray errors;
    QCOMPARE(runPatcher({"-C-diff", "-f", dir("old"), dir("update.pkg"), dir("work")}, &errors), 3);
    QVERIFY2(errors.contains("same.txt"), errors.constData());
    QVERIFY(writeTestFile(dir("old/same.txt"), "unchanged"));
    QVERIFY(writeTestFile(dir("old/lib/core.so"), "another build"));
    QCOMPARE(runPatcher({"-C-diff", "-f", dir("old"), dir("update.pkg"), dir("work")}, &errors), 3);
    QVERIFY2(errors.contains("lib/core.so"), errors.constData());
}

void TestDirectoryPatch::keptFileOnlyFromTheOldFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("link"); // in the old folder, to a file or folder outside that holds the expected bytes
    QTest::addColumn<QString>("target");
    QTest::newRow("the file is a link") << "kept.txt"
                                        << "old/kept.txt"
                                        << "../outside/kept.txt";
    QTest::newRow("its folder is a link") << "sub/kept.txt"
                                          << "old/sub"
                                          << "../outside";
    QTest::newRow("other bytes, no link") << "same.txt" << QString() << QString();
}

void TestDirectoryPatch::keptFileOnlyFromTheOldFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, link);
    QFETCH(QString, target);
    const QByteArray expected = "the expected bytes";
    QVERIFY(writeTestFile(dir("outside/kept.txt"), expected));
    if (!link.isEmpty())
        QVERIFY(QFile::link(target, dir(link)));
    QVERIFY(patch::writePackage(dir("keep.pkg"), {fileEntry(path, Entry::Keep, expected)}, {}));

    QByteArray errors;
    QCOMPARE(runPatcher({"-C-diff", "-f", dir("old"), dir("keep.pkg"), dir("work")}, &errors), 3);
    QVERIFY2(errors.contains(path.toUtf8()), errors.constData());
    // Refused before anything was written.
    QVERIFY(!QFileInfo::exists(dir("work/") + path));
}

void TestDirectoryPatch::arguments()
{
    QString error;
    QVERIFY(patch::makePackage(dir("old"), dir("new"), dir("update.pkg"), &error));
    QCOMPARE(runPatcher({"-C-diff", dir("old"), dir("update.pkg")}), 1);
    // An out folder that is not empty is only emptied with -f.
    QVERIFY(writeTestFile(dir("work/stale.txt"), "stale"));
    QCOMPARE(runPatcher({"-C-diff", dir("old"), dir("update.pkg"), dir("work")}), 1);
    QCOMPARE(readTestFile(dir("work/stale.txt")), QByteArray("stale"));
    QCOMPARE(runPatcher({"-C-diff", "-f", dir("old"), dir("update.pkg"), dir("work")}), 0);
    QCOMPARE(treeSnapshot(dir("work")), treeSnapshot(dir("new")));
    QCOMPARE(runPatcher({"-f", dir("old"), dir("missing.pkg"), dir("work2")}), 4);
    QVERIFY(writeTestFile(dir("notapackage.pkg"), "PK\x03\x04 a zip, not a package"));
    QCOMPARE(runPatcher({"-f", dir("old"), dir("notapackage.pkg"), dir("work3")}), 2);
}

QTEST_GUILESS_MAIN(TestDirectoryPatch)
#include "tst_directorypatch.moc"
