#include "filecopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestFileCopy : public QObject
{
    Q_OBJECT
private slots:
    void copyNeverReplaces_data();
    void copyNeverReplaces();
    void renameNeverReplaces();
};

void TestFileCopy::copyNeverReplaces_data()
{
    QTest::addColumn<QString>("source"); // "file", "folder" or "missing"
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<int>("error");
    QTest::newRow("a file") << "file" << false << true << 0;
    QTest::newRow("target in the way") << "file" << true << false << EEXIST;
    QTest::newRow("missing source") << "missing" << false << false << ENOENT;
    QTest::newRow("a folder") << "folder" << false << false << 0;
}

void TestFileCopy::copyNeverReplaces()
{
    QFETCH(QString, source);
    QFETCH(bool, targetExists);
    QFETCH(bool, copied);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString from = dir.filePath("from");
    const QString to = dir.filePath("to");
    // Big enough for several rounds of any copy loop, odd so no block size divides it.
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 12));
    if (source == "file") {
        QVERIFY(write(from, bytes));
        QVERIFY(QFile::setPermissions(from, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else if (source == "folder") {
        QVERIFY(QDir().mkpath(from));
    }
    if (targetExists)
        QVERIFY(write(to, "old"));

    errno = 0;
    QCOMPARE(copyFileNoReplace(from, to), copied);
    if (error)
        QCOMPARE(errno, error);
    if (copied) {
        QVERIFY(read(to) == bytes);
        QCOMPARE(QFile::permissions(to) & 0x7700, QFile::permissions(from) & 0x7700);
    } else {
        QCOMPARE(read(to), targetExists ? QByteArray("old") : QByteArray("<missing>"));
    }
    if (source == "file")
        QVERIFY(read(from) == bytes);
    // Nothing half-written is left beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".orbi-copy"), QStringList());
}

void TestFileCopy::renameNeverReplaces()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    const QString b = dir.filePath("b");
    QVERIFY(write(a, "a") && write(b, "b"));
    QVERIFY(!renameNoReplace(a, b));
    QCOMPARE(errno, EEXIST);
    QCOMPARE(read(a) + read(b), QByteArray("ab"));
    QVERIFY(QFile::remove(b));
    QVERIFY(renameNoReplace(a, b));
    QCOMPARE(read(a) + read(b), QByteArray("<missing>a"));
}

QTEST_GUILESS_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
