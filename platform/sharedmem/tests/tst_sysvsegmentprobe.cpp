#include "segmentrecord.h"
#include "sysvsegment.h"
#include "sysvsegmentprobe.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint kOtherUser = 65534; // nobody

// The id of the segment a key file records, or -1 when there is none.
int segmentId(const QString &key)
{
    const std::optional<SegmentRecord> record = readSegmentRecord(key);
    return record ? record->id : -1;
}

// A file's inode number; 0 when it cannot be read.
ino_t inodeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// What create() said in a child that may write no byte to any file, so the
// key file cannot record the segment: its result, and whether it gave an
// error text. Nothing when the child neither answered nor ended in time.
std::optional<std::pair<int, bool>> createWithoutWritableFiles(const QString &key)
{
    int answer[2];
    if (::pipe(answer) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SysVSegment segment(key);
        const int said[2] = {int(segment.create()), int(!segment.errorString().isEmpty())};
        ::_exit(::write(answer[1], said, sizeof said) == sizeof said ? 0 : 1);
    }
    ::close(answer[1]);
    int said[2] = {-1, 0};
    pollfd readable {answer[0], POLLIN, 0};
    const bool answered
        = child > 0 && ::poll(&readable, 1, 20000) == 1 && ::read(answer[0], said, sizeof said) == sizeof said;
    ::close(answer[0]);
    if (child > 0) {
        if (!answered)
            ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (!answered)
        return std::nullopt;
    return std::make_pair(said[0], bool(said[1]));
}

} // namespace

class TestSysVSegmentProbe : public QObject
{
    Q_OBJECT
private slots:
    void makerDecides_data();
    void makerDecides();
    void segmentOfAnotherKeyFileUnderTheFirstNumberIsPassedOver();
    void keyFilesWhoseInodesShareTheirLowBitsDoNotCollide();
    void segmentTheKeyFileCannotRecordIsRemoved();

private:
    QTemporaryDir m_temp;
};

void TestSysVSegmentProbe::makerDecides_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("afterwards");
    QTest::newRow("none") << "none" << false << int(SegmentState::Absent) << int(SegmentState::Absent);
    QTest::newRow("running") << "running" << false << int(SegmentState::Held) << int(SegmentState::Held);
    QTest::newRow("ended") << "ended" << false << int(SegmentState::Absent) << int(SegmentState::Absent);
    QTest::newRow("killed") << "killed" << false << int(SegmentState::StaleRemoved) << int(SegmentState::Absent);
    // Another user's segment under the same name neither counts nor goes.
    QTest::newRow("another user's, running")
        << "running" << true << int(SegmentState::Absent) << int(SegmentState::Absent);
    QTest::newRow("another user's, killed")
        << "killed" << true << int(SegmentState::Absent) << int(SegmentState::Absent);
}

void TestSysVSegmentProbe::makerDecides()
{
    QFETCH(QString, maker);
    QFETCH(bool, otherUser);
    QFETCH(int, expected);
    QFETCH(int, afterwards);
    if (otherUser && ::geteuid() != 0)
        QSKIP("handing a segment to another user needs root");
    const QString key = m_temp.filePath("updater-segment-" + QString(QTest::currentDataTag()).replace(' ', '-'));

    QProcess holder;
    if (maker != "none") {
        QStringList arguments {key};
        if (otherUser)
            arguments << QString::number(kOtherUser);
        holder.start(QStringLiteral(SEGMENT_HOLDER), arguments);
        QVERIFY2(holder.waitForReadyRead(10000), holder.readAllStandardError().constData());
        QCOMPARE(holder.readLine(), QByteArray("ready\n"));
    }
    if (maker == "ended") {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
    } else if (maker == "killed") {
        ::kill(pid_t(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished(10000));
    }

    SysVSegmentProbe probe;
    QCOMPARE(int(probe.stateOf(key)), expected);
    QCOMPARE(int(probe.stateOf(key)), afterwards);

    if (otherUser) {
        const int id = segmentId(key);
        QVERIFY(id != -1); // still there, whoever made it
        if (maker == "killed")
            QCOMPARE(::shmctl(id, IPC_RMID, nullptr), 0);
    }
    if (holder.state() == QProcess::Running) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }
}

// Another key file's segment under the number this one maps to first: the
// maker takes another number, and the probe goes by the key file's own
// segment alone, never taking the other for it nor touching it.
void TestSysVSegmentProbe::segmentOfAnotherKeyFileUnderTheFirstNumberIsPassedOver()
{
    const QString key = m_temp.filePath("passed-over");
    const int other = ::shmget(firstSegmentKey(key), 1, IPC_CREAT | IPC_EXCL | 0600);
    QVERIFY2(other >= 0, ::strerror(errno));
    const auto removeOther = qScopeGuard([other] { ::shmctl(other, IPC_RMID, nullptr); });
    SysVSegmentProbe probe;
    QCOMPARE(int(probe.stateOf(key)), int(SegmentState::Absent));
    {
        SysVSegment segment(key);
        QCOMPARE(int(segment.create()), int(SysVSegment::Result::Created));
        QVERIFY(segment.id() != other);
        QCOMPARE(int(probe.stateOf(key)), int(SegmentState::Held));
    }
    QCOMPARE(int(probe.stateOf(key)), int(SegmentState::Absent));
    struct shmid_ds status
    {
    };
    QCOMPARE(::shmctl(other, IPC_STAT, &status), 0); // still there, though nobody is attached
}

// ftok keeps the low 16 bits of a key file's inode: two files 65536 inodes
// apart used to name one segment. Made on a memory file system where it can,
// whose inode numbers simply count up.
void TestSysVSegmentProbe::keyFilesWhoseInodesShareTheirLowBitsDoNotCollide()
{
    QTemporaryDir memoryFolder(QStringLiteral("/dev/shm/orbi-segment-XXXXXX"));
    const QString folder = memoryFolder.isValid() ? memoryFolder.path() : m_temp.path();
    const QString first = folder + "/first";
    const QString second = folder + "/second";
    QVERIFY(QFile(first).open(QIODevice::WriteOnly));
    const ino_t wanted = inodeOf(first) & 0xFFFF;
    const QString candidate = folder + "/candidate";
    for (int i = 0; i < 300000 && !QFileInfo::exists(second); ++i) {
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        if ((inodeOf(candidate) & 0xFFFF) == wanted && inodeOf(candidate) != inodeOf(first))
            QVERIFY(QFile::rename(candidate, second));
        else
            QVERIFY(QFile::remove(candidate));
    }
    if (!QFileInfo::exists(second))
        QSKIP("no two files here share the low bits of their inode numbers");
    QCOMPARE(::ftok(QFile::encodeName(first).constData(), 'Q'), ::ftok(QFile::encodeName(second).constData(), 'Q'));

    SysVSegment one(first);
    SysVSegment other(second);
    QCOMPARE(int(one.create()), int(SysVSegment::Result::Created));
    QVERIFY2(other.create() == SysVSegment::Result::Created, qPrintable(other.errorString()));
    SysVSegmentProbe probe;
    QCOMPARE(int(probe.stateOf(first)), int(SegmentState::Held));
    QCOMPARE(int(probe.stateOf(second)), int(SegmentState::Held));
}

// The segment is made and attached before the record is written; when the
// write fails the maker still holds the key file's lock while it cleans up.
void TestSysVSegmentProbe::segmentTheKeyFileCannotRecordIsRemoved()
{
    const QString key = m_temp.filePath("unrecorded");
    const auto removeLeftOver = qScopeGuard([&key] {
        const int left = ::shmget(firstSegmentKey(key), 0, 0);
        if (left >= 0)
            ::shmctl(left, IPC_RMID, nullptr);
    });
    const std::optional<std::pair<int, bool>> said = createWithoutWritableFiles(key);
    QVERIFY2(said, "create() did not return");
    QCOMPARE(said->first, int(SysVSegment::Result::Failed));
    QVERIFY(said->second);
    const int left = ::shmget(firstSegmentKey(key), 0, 0);
    const int why = errno;
    QCOMPARE(left, -1);
    QCOMPARE(why, ENOENT);
    QCOMPARE(int(SysVSegmentProbe().stateOf(key)), int(SegmentState::Absent));
}

QTEST_GUILESS_MAIN(TestSysVSegmentProbe)
#include "tst_sysvsegmentprobe.moc"
