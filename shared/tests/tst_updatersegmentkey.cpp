/*
 * Tests how the key file behind a System V shared memory segment is placed, so that another user
 * can neither take the segment's number nor own its folder. The path comes from the runtime folder
 * if that is private, otherwise from a folder per user under the temporary one. Each test gets
 * fresh folders through the environment variables, which are read when a key is asked for, so a
 * test changes them first. The order is then key, folder, segment. Cases that act as another user
 * need root and are skipped without it.
 */
#include "segmentrecord.h"
#include "sysvsegment.h"
#include "sysvsegmentprobe.h"
#include "updatersegmentkey.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

// Another user, trying first, makes a segment under the number our key file
// maps to first (the way to it is no secret); its id, or -1.
int otherUserTakesTheFirstNumber(const QString &key)
{
    const key_t number = firstSegmentKey(key);
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return -1;
    }
    if (child == 0) {
        // Stays -1 if switching user or making the segment fails, and the parent receives that as
        // the failure value.
        int id = -1;
        // The group has to change first: once the user is no longer root, the process may not
        // change its group.
        if (::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0)
            id = ::shmget(number, 1, IPC_CREAT | IPC_EXCL | 0600);
        // Ends without removing it: the segment stays behind.
        ::_exit(::write(channel[1], &id, sizeof id) == sizeof id ? 0 : 1);
    }
    // Our copy of the writing end closed, a child that ends without writing
    // ends the read.
    ::close(channel[1]);
    int id = -1;
    // A short read means the child ended without reporting, which counts as failure.
    if (::read(channel[0], &id, sizeof id) != sizeof id)
        id = -1;
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return id;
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
    // Holds the value from before the test, since the environment belongs to the whole process and
    // outlasts the test.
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
    // Writable by all, with the sticky bit set, like the usual /tmp: others can add entries but
    // not remove those of another user.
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
    // Qt's permission digits stand for owner, current user, group and others. 0x7755 lets group
    // and others read and enter the folder, which is enough for it to be passed over.
    if (runtime == "open")
        QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::Permissions(0x7755)));
    folder.replace("<runtime>", m_runtime->path())
        .replace("<temp>", m_temp->path())
        .replace("<uid>", QString::number(::geteuid()));

    const QString student = updaterSegmentKey("student");
    QCOMPARE(QFileInfo(student).path(), folder);
    QVERIFY(student.endsWith("_student"));
    // The two roles must get different keys, or their segments would be one and the same.
    QVERIFY(student != updaterSegmentKey("teacher"));
    QString error;
    QVERIFY2(makeUpdaterSegmentFolder(student, &error), qPrintable(error));
    // The mask covers owner, group and others: the owner must have all rights and the rest none.
    // The digit for the current user is left out.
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

    // The number is occupied before our own create(), which is the order in which the clash can
    // happen.
    const int taken = otherUserTakesTheFirstNumber(key);
    QVERIFY(taken >= 0);
    // A failing check returns early, and System V segments outlive their processes, so a guard
    // does the removal.
    const auto removeTaken = qScopeGuard([taken] { ::shmctl(taken, IPC_RMID, nullptr); });
    SysVSegment segment(key);
    QVERIFY2(segment.create() == SysVSegment::Result::Created, qPrintable(segment.errorString()));
    // create() has to get past the occupied number and make a segment of its own, which the probe
    // must then find under the same key.
    QVERIFY(segment.id() != taken);
    QCOMPARE(int(SysVSegmentProbe().stateOf(key)), int(SegmentState::Held));
}

void TestUpdaterSegmentKey::anotherUsersFolderIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("making a folder as another user needs root");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString key = updaterSegmentKey("student");
    // Made first by someone else, where anyone may make folders.
    const QString folder = QFileInfo(key).path();
    // The folder's path can be worked out in advance, so another user could make it first. Root
    // makes it here and hands it over with chown.
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser), 0);
    QString error;
    QVERIFY(!makeUpdaterSegmentFolder(key, &error));
    // An existing folder of another owner is reported as an error, not taken over.
    QCOMPARE(error, folder + " is not this user's alone");
}

QTEST_GUILESS_MAIN(TestUpdaterSegmentKey)
#include "tst_updatersegmentkey.moc"
