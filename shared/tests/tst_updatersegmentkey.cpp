#include "updatersegmentkey.h"

#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

// Whether another user, trying first, can create the segment under key.
bool otherUserCreates(const QString &key)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(2);
        QSharedMemory segment;
        segment.setNativeKey(key);
        // Exits without detaching, so a segment it made stays behind.
        ::_exit(segment.create(1) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void removeSegment(const QString &key)
{
    const int id = ::shmget(::ftok(QFile::encodeName(key).constData(), 'Q'), 0, 0);
    if (id != -1)
        ::shmctl(id, IPC_RMID, nullptr);
    QFile::remove(key);
}

} // namespace

class TestUpdaterSegmentKey : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keyFileInTheUsersOwnFolder_data();
    void keyFileInTheUsersOwnFolder();
    void anotherUserCannotTakeTheKey_data();
    void anotherUserCannotTakeTheKey();
    void anotherUsersFolderIsRefused();

private:
    // Set up as a machine has it: a shared temporary folder anyone may write
    // to, and the user's own runtime folder.
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QByteArray m_savedTmpDir;
    QByteArray m_savedRuntimeDir;
};

void TestUpdaterSegmentKey::init()
{
    m_savedTmpDir = qgetenv("TMPDIR");
    m_savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    m_temp = std::make_unique<QTemporaryDir>();
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid() && m_runtime->isValid());
    QCOMPARE(::chmod(QFile::encodeName(m_temp->path()).constData(), 01777), 0);
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void TestUpdaterSegmentKey::cleanup()
{
    qputenv("TMPDIR", m_savedTmpDir);
    qputenv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
    m_runtime.reset();
    m_temp.reset();
}

void TestUpdaterSegmentKey::keyFileInTheUsersOwnFolder_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("folder");
    QTest::newRow("runtime folder") << "private"
                                    << "<runtime>";
    QTest::newRow("no runtime folder") << "unset"
                                       << "<temp>/tcupdate-<uid>";
    QTest::newRow("runtime folder open to others") << "open"
                                                   << "<temp>/tcupdate-<uid>";
}

void TestUpdaterSegmentKey::keyFileInTheUsersOwnFolder()
{
    QFETCH(QString, runtime);
    QFETCH(QString, folder);
    if (runtime == "unset")
        qunsetenv("XDG_RUNTIME_DIR");
    if (runtime == "open")
        QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::Permissions(0x7755)));
    folder.replace("<runtime>", m_runtime->path())
        .replace("<temp>", m_temp->path())
        .replace("<uid>", QString::number(::geteuid()));

    const QString student = updaterSegmentKey("student");
    QCOMPARE(QFileInfo(student).path(), folder);
    QVERIFY(student.endsWith("_student"));
    QVERIFY(student != updaterSegmentKey("teacher"));
    QString error;
    QVERIFY2(makeUpdaterSegmentFolder(student, &error), qPrintable(error));
    QCOMPARE(int(QFileInfo(folder).permissions() & 0x7077), 0x7000);
}

void TestUpdaterSegmentKey::anotherUserCannotTakeTheKey_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::newRow("runtime folder") << true;
    QTest::newRow("no runtime folder") << false;
}

void TestUpdaterSegmentKey::anotherUserCannotTakeTheKey()
{
    QFETCH(bool, runtimeFolder);
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root");
    if (!runtimeFolder)
        qunsetenv("XDG_RUNTIME_DIR");
    const QString key = updaterSegmentKey("student");
    QString error;
    QVERIFY2(makeUpdaterSegmentFolder(key, &error), qPrintable(error));

    const bool taken = otherUserCreates(key);
    QSharedMemory segment;
    segment.setNativeKey(key);
    const bool created = segment.create(1);
    if (taken)
        removeSegment(key);
    QVERIFY(!taken);
    QVERIFY2(created, qPrintable(segment.errorString()));
}

void TestUpdaterSegmentKey::anotherUsersFolderIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("making a folder as another user needs root");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString key = updaterSegmentKey("student");
    // Made first by someone else, where anyone may make folders.
    const QString folder = QFileInfo(key).path();
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser), 0);
    QString error;
    QVERIFY(!makeUpdaterSegmentFolder(key, &error));
    QCOMPARE(error, folder + " is not this user's alone");
}

QTEST_GUILESS_MAIN(TestUpdaterSegmentKey)
#include "tst_updatersegmentkey.moc"
