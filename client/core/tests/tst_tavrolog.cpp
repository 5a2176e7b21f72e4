/*
 * Exercises a log whose callers queue lines while a writer thread puts them into files under
 * logs/<key>/, with a new key for each TavroLog. Many tests build the log in an inner block, note
 * its key and read the file after the block, because the destructor writes what is still queued.
 * Others poll the live file, leave it no room through FileSizeLimit, or count how often the writer
 * wakes. One test drives LogBacklog directly, with a string in place of the file. The log writes a
 * line with its key first, hence the extra line in many counts.
 */
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "testhttpserver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>

namespace {

// Gives an empty list if the file cannot be opened, so callers can poll a file that is not there
// yet. Empty lines are left out and do not count.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Sorted by name, which is also by time, since the names begin with date and time. A folder that
// does not exist gives an empty list.
QStringList logFiles(const QString &dataDir, const QString &key)
{
    QDir dir(dataDir + "/logs/" + key);
    QStringList files;
    for (const QString &name : dir.entryList({"*.log"}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// The lines of a file below its two header lines.
QStringList bodyLines(const QString &path)
{
    // mid() past the end gives an empty list, so a file with less than its header is no special
    // case.
    return readLines(path).mid(2);
}

} // namespace

class TestTavroLog : public QObject
{
    Q_OBJECT
private slots:
    void lineFormat_data();
    void lineFormat();
    void headerAndFileName_data();
    void headerAndFileName();
    void callSitePrefix();
    void manyThreadsKeepOrder();
    void linesBeforeStartAndAtExitAreWritten();
    void linesFromThreadEndAreWhole();
    void callSiteLogsWhileTheProgramEnds();
    void unopenableFileKeepsLines();
    void fullDiskKeepsEveryLineOnce_data();
    void fullDiskKeepsEveryLineOnce();
    void fullDiskDropsTheOldestWithinTheBudget();
    void droppedLinesNoteReachesTheFileOnceWhole_data();
    void droppedLinesNoteReachesTheFileOnceWhole();
    void fullDiskIsTriedLessOften();
    void storagePastTheBudgetIsGivenBack_data();
    void storagePastTheBudgetIsGivenBack();
    void idleWriterSleeps();
    void loginAndLogoutBeginNewFiles();
    void twoLaunchesTwoFolders();
    void logsAreTheUsersAlone();
    void doUploadSendsRoomUserAndText_data();
    void doUploadSendsRoomUserAndText();
};

void TestTavroLog::lineFormat_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("tag");
    QTest::newRow("info") << 1 << "[info]";
    QTest::newRow("warning") << 2 << "[warning]";
    QTest::newRow("error") << 4 << "[error]";
    QTest::newRow("debug") << 8 << "[debug]";
    QTest::newRow("action") << 16 << "[action]";
    // Levels are matched as whole numbers, not bit by bit: 18 is 16 + 2 yet has a tag of its own,
    // while 3 (1 + 2) and 17 (16 + 1) have none.
    QTest::newRow("key") << 18 << "[key]";
    QTest::newRow("other") << 20 << "[other]";
    QTest::newRow("3 has no tag") << 3 << "";
    QTest::newRow("0 has no tag") << 0 << "";
    QTest::newRow("17 has no tag") << 17 << "";
}

void TestTavroLog::lineFormat()
{
    QFETCH(int, level);
    QFETCH(QString, tag);
    QTemporaryDir data;
    QString key;
    {
        TavroLog log(data.path());
        // The key has to be copied while the log exists; the folder is looked up by it afterwards.
        key = log.globalKey();
        log.writeLog("<start (124)> #Application starting... 中文 é 😀", LogLevel(level));
    }
    const QStringList lines = bodyLines(logFiles(data.path(), key).value(0));
    QCOMPARE(lines.size(), 2);
    // The time stamp takes 25 characters: 23 for date and time to the millisecond, and two
    // brackets.
    QCOMPARE(lines[0].mid(25), "[info]create act golbal key: " + key);
    const QRegularExpression stamp("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]");
    QVERIFY(stamp.match(lines[1]).hasMatch());
    QCOMPARE(lines[1].mid(25), tag + "<start (124)> #Application starting... 中文 é 😀");
}

void TestTavroLog::headerAndFileName_data()
{
    QTest::addColumn<QString>("macAddress");
    QTest::addColumn<QString>("namePart");
    QTest::newRow("address from start-up") << "0A1B2C3D4E5F"
                                           << "-0A1B2C3D4E5F-";
    // The writer never probes the machine itself.
    QTest::newRow("none handed over") << QString() << "--";
}

void TestTavroLog::headerAndFileName()
{
    QFETCH(QString, macAddress);
    QFETCH(QString, namePart);
    QTemporaryDir data;
    QString key, dir, file;
    {
        TavroLog log(data.path());
        // The null row leaves the setter uncalled. The address has to be set before start(), as it
        // becomes part of the file name.
        if (!macAddress.isNull())
            log.setMacAddress(macAddress);
        key = log.globalKey();
        // A UUID in small letters and without braces, which makes it usable as a folder name.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$").match(key).hasMatch());
        QVERIFY(QDir(data.path() + "/logs/" + key).exists()); // made at construction
        // Folder and file are reported once the writer has opened a file, so before start() the
        // text is empty, although the folder exists.
        QVERIFY(log.logDir().isEmpty());
        log.start();
        // The file is opened on the writer's thread, so its name has to be waited for.
        QTRY_VERIFY(!log.currentFile().isEmpty());
        dir = log.logDir();
        file = log.currentFile();
    }
    // The "/./" is part of the path as the log reports it, and the header line repeats the path in
    // that form.
    QCOMPARE(dir, data.path() + "/./logs/" + key + "/");
    const QString name = QFileInfo(file).fileName();
    QVERIFY2(QRegularExpression("^\\d{8}_\\d{6}" + QRegularExpression::escape(namePart) + "NoRegister\\.log$")
                 .match(name)
                 .hasMatch(),
             qPrintable(name));
    const QStringList lines = readLines(file);
    QCOMPARE(lines.value(0), "LogFile: " + file);
    QCOMPARE(lines.value(1), "GlobelKey: " + key);
}

namespace {
// Supplies call sites of several shapes for the prefix, which keeps the qualified name and the
// line number and drops return type, arguments and const.
struct Greeter
{
    QString hello(int) const { return tavroLogPrefix(Q_FUNC_INFO, 12); }
    // The space inside std::map<int, int> must not be taken for the end of the return type, nor
    // the comma and space in <A, B> for the end of the name.
    static QString templ() { return tavroLogPrefix("std::map<int, int> Greeter::templ<A, B>()", 7); }
};
QString freeFunction()
{
    return tavroLogPrefix(Q_FUNC_INFO, 42);
}
} // namespace

void TestTavroLog::callSitePrefix()
{
    // {anonymous} is how GCC spells an unnamed namespace in Q_FUNC_INFO.
    QCOMPARE(Greeter().hello(1), "<{anonymous}::Greeter::hello (12)> #");
    QCOMPARE(freeFunction(), "<{anonymous}::freeFunction (42)> #");
    QCOMPARE(Greeter::templ(), "<Greeter::templ<A, B> (7)> #");
}

void TestTavroLog::manyThreadsKeepOrder()
{
    QTemporaryDir data;
    QString key;
    // Keep the thread count below 10: the pattern further down reads a single digit for the
    // thread.
    const int threads = 4, perThread = 5000;
    {
        TavroLog log(data.path());
        key = log.globalKey();
        log.start();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&log, t] {
                for (int i = 0; i < perThread; ++i)
                    log.writeLog(QStringLiteral("t%1 n%2").arg(t).arg(i), LogDebug);
            });
        for (auto &w : workers)
            w.join();
    }
    const QStringList lines = bodyLines(logFiles(data.path(), key).value(0));
    // 4 * 5000 lines and the key line make 20001.
    QCOMPARE(lines.size(), threads * perThread + 1);
    // Next number due from each thread. Lines of different threads may mix freely, but within one
    // thread none may be missing, repeated or out of turn.
    std::vector<int> next(threads, 0);
    const QRegularExpression shape("^\\[[^\\]]+\\]\\[debug\\]t(\\d) n(\\d+)$");
    for (const QString &line : lines.mid(1)) {
        const auto match = shape.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const int t = match.captured(1).toInt();
        QCOMPARE(match.captured(2).toInt(), next[t]++);
    }
}

void TestTavroLog::linesBeforeStartAndAtExitAreWritten()
{
    QTemporaryDir data;
    QString key;
    {
        // Never started: the destructor alone writes everything.
        TavroLog log(data.path());
        key = log.globalKey();
        log.writeLog("early quit", LogError);
    }
    QStringList lines = bodyLines(logFiles(data.path(), key).value(0));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[1].endsWith("[error]early quit"));

    {
        TavroLog log(data.path());
        key = log.globalKey();
        log.start();
        for (int i = 0; i < 1000; ++i)
            log.writeLog(QString::number(i));
    }
    lines = bodyLines(logFiles(data.path(), key).value(0));
    // The log goes away right after the last of 1000 calls, so the destructor has to wait for the
    // whole queue; with the key line that makes 1001.
    QCOMPARE(lines.size(), 1001);
    QVERIFY(lines.last().endsWith("]999"));
}

namespace {
// Logs from its destructor, as objects destroyed at a thread's or the
// program's end do.
struct LogsAtThreadEnd
{
    TavroLog *log = nullptr;
    ~LogsAtThreadEnd()
    {
        // With no log set, the destructor does nothing.
        if (log)
            log->writeLog(QStringLiteral("last words"), LogError);
    }
};
} // namespace

void TestTavroLog::linesFromThreadEndAreWhole()
{
    QTemporaryDir data;
    QString key;
    {
        TavroLog log(data.path());
        key = log.globalKey();
        std::thread([&log] {
            // Made before the thread's first line, so destroyed after the
            // log's own per-thread state.
            thread_local LogsAtThreadEnd lastWords;
            // Set before the first line is logged; this is the access that constructs the object,
            // and thread_local objects are destroyed in reverse order of construction.
            lastWords.log = &log;
            for (int i = 0; i < 3; ++i)
                log.writeLog(QStringLiteral("working %1").arg(i));
        }).join();
    }
    const QStringList lines = bodyLines(logFiles(data.path(), key).value(0));
    // The key line, three working lines and the one from the destructor.
    QCOMPARE(lines.size(), 5);
    // The pattern is anchored at both ends, so a line with a damaged stamp or tag, or with text
    // left over from an earlier line, does not match.
    const QRegularExpression shape("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]\\[error\\]last words$");
    QVERIFY2(shape.match(lines.last()).hasMatch(), qPrintable(lines.last()));
}

void TestTavroLog::callSiteLogsWhileTheProgramEnds()
{
    QTemporaryDir data;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sends the child's log files into the temporary folder, where they can be found without
    // knowing its key.
    environment.insert("XDG_DATA_HOME", data.path());
    program.setProcessEnvironment(environment);
    program.start(LOG_AT_EXIT, QStringList());
    QVERIFY(program.waitForFinished(30000));
    // Checked apart from the exit code, because logging late in the shutdown could end in a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QStringList lines;
    // The key was made in the child process, so the search goes through all folders below.
    QDirIterator files(data.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        lines += bodyLines(files.next());
    QCOMPARE(lines.size(), 3); // with the writer's own first line
    const QRegularExpression reported(R"(\]\[info\]<\{anonymous\}::report \(\d+\)> #(.*)$)");
    QCOMPARE(reported.match(lines[1]).captured(1), QString("running"));
    QCOMPARE(reported.match(lines[2]).captured(1), QString("at the end"));
}

void TestTavroLog::unopenableFileKeepsLines()
{
    QTemporaryDir data;
    // Held by pointer, so that the log can be destroyed before its file is read at the end.
    auto log = std::make_unique<TavroLog>(data.path());
    const QString key = log->globalKey();
    const QString folder = data.path() + "/logs/" + key;
    // A plain file where the launch folder should be: nothing can be created
    // below it, whatever the rights of the user running the test.
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    log->start();
    log->writeLog("kept");
    // Time for the writer to try, and fail, to open its file with a line waiting.
    QTest::qWait(50);
    QVERIFY(logFiles(data.path(), key).isEmpty());

    // Once the blocker is gone the writer makes the folder itself.
    QVERIFY(QFile::remove(folder));
    log->writeLog("after");
    // Destroying the log writes out both lines, so the file can be read without polling.
    log.reset();
    const QStringList files = logFiles(data.path(), key);
    QCOMPARE(files.size(), 1);
    const QStringList lines = readLines(files[0]);
    QCOMPARE(lines.value(0), "LogFile: " + data.path() + "/./logs/" + key + "/" + QFileInfo(files[0]).fileName());
    QVERIFY(lines.last().endsWith("[info]after"));
    // The line that had to wait still comes before the later one.
    QVERIFY(lines[lines.size() - 2].endsWith("[info]kept"));
}

void TestTavroLog::fullDiskKeepsEveryLineOnce_data()
{
    QTest::addColumn<int>("lines");
    // Below and above the size a buffered file holds back before it writes.
    QTest::newRow("small batch") << 10;
    QTest::newRow("large batch") << 600;
}

void TestTavroLog::fullDiskKeepsEveryLineOnce()
{
    QFETCH(int, lines);
    QTemporaryDir data;
    QString file;
    {
        TavroLog log(data.path());
        log.start();
        // The file has to exist before its size can serve as the base for the limit.
        QTRY_VERIFY(QFileInfo::exists(log.currentFile()));
        file = log.currentFile();
        {
            // Room for a line and a half: the rest waits for space.
            FileSizeLimit full(quint64(QFileInfo(file).size()) + 100);
            for (int i = 0; i < lines; ++i)
                log.writeLog(QStringLiteral("n%1 ").arg(i) + QString(50, QLatin1Char('x')));
            QTest::qWait(200); // many passes meet the full disk
        }
        // The limit ended with the block above, so this line and the backlog now find room.
        log.writeLog("room again");
    }
    const QStringList body = bodyLines(file);
    // An exact count, so a line written twice after a partial write fails here just as a lost one
    // does.
    QCOMPARE(body.size(), lines + 2); // the key line, the lines, the last one
    for (int i = 0; i < lines; ++i)
        QVERIFY2(body[i + 1].endsWith(QStringLiteral("]n%1 ").arg(i) + QString(50, QLatin1Char('x'))),
                 qPrintable(body[i + 1]));
    QVERIFY(body.last().endsWith("]room again"));
}

void TestTavroLog::fullDiskDropsTheOldestWithinTheBudget()
{
    constexpr size_t kBudgetBytes = 64 * 1024;
    constexpr int kLines = 5000; // about six budgets
    const QString filler(60, QLatin1Char('x'));
    QTemporaryDir data;
    QString file;
    {
        TavroLog log(data.path());
        log.setBacklogBudgetBytes(kBudgetBytes);
        log.start();
        // Waits for the key line to be in the file, so that the size taken next is final.
        QTRY_COMPARE(bodyLines(log.currentFile()).size(), 1);
        file = log.currentFile();
        // Line n0 takes 95 bytes: 25 for the stamp, 6 for the tag, 3 for "n0 ", 60 for the filler
        // and a line break. Of the 130 bytes, 35 are left for n1, which is cut after its first x.
        const qint64 fullBytes = QFileInfo(file).size() + 130;
        {
            // Room for a line and a half; the rest of the half line is never
            // dropped, and goes first once there is room again.
            FileSizeLimit full {quint64(fullBytes)};
            size_t mostBytes = 0;
            for (int i = 0; i < kLines; ++i) {
                log.writeLog(QStringLiteral("n%1 ").arg(i) + filler);
                // Taken after each call, so that even a brief excess over the budget is caught.
                mostBytes = qMax(mostBytes, log.backlogBytes());
                // Waits until the file is full to the byte. From here on n0 is written and n1 is
                // cut, and the flood that follows cannot drop either of them.
                if (i == 1)
                    QTRY_COMPARE(QFileInfo(file).size(), fullBytes);
            }
            QTest::qWait(50);
            QVERIFY2(mostBytes <= kBudgetBytes, qPrintable(QString::number(mostBytes)));
        }
        log.writeLog("room again");
    }
    const QStringList body = bodyLines(file);
    const QRegularExpression numbered("^\\[[^\\]]+\\]\\[info\\]n(\\d+) x{60}$");
    const QRegularExpression note(
        "^\\[[^\\]]+\\]\\[warning\\](\\d+) log lines dropped while the log file could not take them$");
    // Number of the next line due. A note moves it on by the lines it reports: after n0 and n1 it
    // is 2, and a note of 4300 would make n4302 the next.
    int expected = 0;
    int notes = 0;
    // Leaves out the key line at the start and "room again" at the end.
    for (const QString &line : body.mid(1, body.size() - 2)) {
        const auto dropped = note.match(line);
        if (dropped.hasMatch()) {
            ++notes;
            expected += dropped.captured(1).toInt();
            continue;
        }
        const auto match = numbered.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line)); // every line whole
        QCOMPARE(match.captured(1).toInt(), expected++);
    }
    QCOMPARE(notes, 1);
    QCOMPARE(expected, kLines); // the note counts exactly the gap; the newest lines stay
    QVERIFY(body.last().endsWith("]room again"));
}

void TestTavroLog::droppedLinesNoteReachesTheFileOnceWhole_data()
{
    // Where a full disk cuts the hand-over: the rest of a line the file ends
    // in, then the note, then the lines after it.
    QTest::addColumn<int>("cut");
    // The hand-over is 41 bytes: 7 for the rest of L0, 10 for the note "dropped 2" with its line
    // break, and 12 each for L3 and L4. So 7 and 17 fall on the edges of the note and 12 in its
    // middle.
    QTest::newRow("nothing") << 0;
    QTest::newRow("inside the rest of a line") << 3;
    QTest::newRow("before the note") << 7;
    QTest::newRow("inside the note") << 12;
    QTest::newRow("after the note") << 17;
    QTest::newRow("inside the lines after it") << 22;
    QTest::newRow("everything") << 41;
}

void TestTavroLog::droppedLinesNoteReachesTheFileOnceWhole()
{
    QFETCH(int, cut);
    LogBacklog backlog;
    // Room for three lines of 12 bytes, but not for four.
    backlog.setBudgetBytes(40);
    std::string file;
    // The file takes at most limit bytes of what it is handed.
    const auto writeTo = [&file](const LogBatch &batch, size_t limit) {
        return batch.writeWith([&](const char *bytes, size_t size) {
            // limit is the size the file may reach, not the size of one piece, so it holds however
            // many pieces the batch comes in. The inner min keeps the unsigned subtraction from
            // wrapping when the file is already past it.
            const size_t taken = std::min(size, limit - std::min(limit, file.size()));
            file.append(bytes, taken);
            return taken;
        });
    };
    const auto note = [&backlog] {
        return "dropped " + std::to_string(backlog.droppedLines()) + "\n";
    };
    // The file ends inside the first line; the next two lines are dropped.
    backlog.append("L0 xxxxxxxx\n");
    // Five bytes, "L0 xx", reach the file and the other 7 go back into the backlog.
    backlog.putBack(writeTo(backlog.takeAll(note()), 5));
    for (const char *line : {"L1 xxxxxxxx\n", "L2 xxxxxxxx\n", "L3 xxxxxxxx\n", "L4 xxxxxxxx\n"})
        backlog.append(line);
    // The 7 bytes of L0 with L1 and L2 make 31. L3 would make 43, over the budget of 40, so L1
    // goes; L4 does the same to L2. The rest of L0 is older than both but stays, as its line has
    // already begun in the file.
    QCOMPARE(backlog.droppedLines(), uint64_t(2));

    const LogBatch &batch = backlog.takeAll(note());
    // The lines are handed over where they lie: the note does not move them.
    QCOMPARE(batch.bytes, std::string("xxxxxx\nL3 xxxxxxxx\nL4 xxxxxxxx\n"));
    // The limit is worked out from the file's size before this write, so exactly cut bytes are
    // taken.
    backlog.putBack(writeTo(batch, file.size() + size_t(cut)));
    // From here the file takes everything, and what the cut left behind has to follow without a
    // gap or a repeat.
    while (!backlog.empty())
        backlog.putBack(writeTo(backlog.takeAll(note()), std::string::npos));
    // The same text for every cut: one note, whole, at the place where the lines are missing.
    QCOMPARE(file, std::string("L0 xxxxxxxx\ndropped 2\nL3 xxxxxxxx\nL4 xxxxxxxx\n"));
}

namespace {
// How often the log writer's thread has gone to sleep and been woken.
long long writerThreadWakeUps()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // Each thread has a folder here, and its comm file holds the thread's name. The first match is
    // used, so just one log should be alive while this is called.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (readTestFile(tasks.filePath(task + "/comm")).trimmed() != "TavroLog")
            continue;
        // The pattern would also fit inside "nonvoluntary_ctxt_switches:", but the voluntary count
        // comes first in the status file and match() takes the first hit.
        const QRegularExpression switches("voluntary_ctxt_switches:\\s+(\\d+)");
        return switches.match(QString::fromLatin1(readTestFile(tasks.filePath(task + "/status"))))
            .captured(1)
            .toLongLong();
    }
    // Tells "no such thread" apart from a count of 0; callers check for it before they compare.
    return -1;
}

// Heap bytes the process has allocated and not freed, over all threads.
qint64 heapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // uordblks covers blocks within the heap, hblkhd those mapped on their own. Large buffers are
    // usually of the second kind and would be missed without it.
    return qint64(info.uordblks + info.hblkhd);
}
} // namespace

void TestTavroLog::fullDiskIsTriedLessOften()
{
    QTemporaryDir data;
    TavroLog log(data.path());
    log.start();
    // The key line has to be in the file first, or the limit taken from its size would hold that
    // line back as well.
    QTRY_COMPARE(bodyLines(log.currentFile()).size(), 1);
    const QString file = log.currentFile();
    {
        FileSizeLimit full {quint64(QFileInfo(file).size())}; // room for nothing
        log.writeLog("waits for room");
        QTest::qWait(100); // the first quick tries are over
        const long long before = writerThreadWakeUps();
        QVERIFY(before >= 0);
        // A full second, long enough to tell a lengthening pause from a steady one.
        QTest::qWait(1000);
        // 5 ms apart would be some 200 tries; backing off to a second, a few.
        const long long tries = writerThreadWakeUps() - before;
        QVERIFY2(tries <= 10, qPrintable(QString::number(tries)));
    }
    // Room again: the line follows by itself, within the longest pause.
    QTRY_COMPARE(bodyLines(file).size(), 2);
    QVERIFY(bodyLines(file).last().endsWith("]waits for room"));
}

void TestTavroLog::storagePastTheBudgetIsGivenBack_data()
{
    QTest::addColumn<int>("lineChars");
    QTest::addColumn<int>("lines");
    constexpr int kBudget = 1024 * 1024;
    // Queued before the writer runs: the backlog grows its storage past the
    // budget on its way to just under it.
    QTest::newRow("lines up to the budget, written") << 99 << kBudget / 130;
    // Dropped on arrival, as no budget can hold it.
    QTest::newRow("one line four budgets long") << 4 * kBudget << 1;
}

void TestTavroLog::storagePastTheBudgetIsGivenBack()
{
    QFETCH(int, lineChars);
    QFETCH(int, lines);
    constexpr size_t kBudgetBytes = 1024 * 1024;
    QTemporaryDir data;
    TavroLog log(data.path());
    log.setBacklogBudgetBytes(kBudgetBytes);
    // One line ahead of the measurement, so that what the first call sets up is not counted as
    // growth.
    log.writeLog("warm");
    const qint64 heapBefore = heapInUseBytes();
    {
        // Confined to this block so that the text itself, 8 MiB in UTF-16 for the long line, is
        // freed before the heap is measured again.
        const QString line(lineChars, QLatin1Char('x'));
        for (int i = 0; i < lines; ++i)
            log.writeLog(line);
    }
    log.start();
    // Polled, as the writer gives the storage back on its own thread.
    QTRY_VERIFY2(log.backlogStorageBytes() <= kBudgetBytes, qPrintable(QString::number(log.backlogStorageBytes())));
    QTRY_VERIFY(log.backlogBytes() == 0);
    // Neither the writer nor the thread that logged keeps more than the budget.
    const qint64 heapGrowth = heapInUseBytes() - heapBefore;
    QVERIFY2(heapGrowth <= qint64(kBudgetBytes), qPrintable(QString::number(heapGrowth)));
}

void TestTavroLog::idleWriterSleeps()
{
    QTemporaryDir data;
    TavroLog log(data.path());
    log.start();
    log.writeLog("one line");
    // The key line and "one line"; once both are in the file, the writer has nothing left to do.
    QTRY_VERIFY(bodyLines(log.currentFile()).size() == 2);
    QTest::qWait(50); // the batch after it is over
    const long long before = writerThreadWakeUps();
    QVERIFY(before >= 0);
    QTest::qWait(500);
    // A writer polling every 5 ms would wake about 100 times in this half second; two wake-ups are
    // allowed for strays.
    QVERIFY2(writerThreadWakeUps() - before <= 2, qPrintable(QString::number(writerThreadWakeUps() - before)));
    // Still awake for the next line.
    log.writeLog("another");
    QTRY_VERIFY(bodyLines(log.currentFile()).size() == 3);
}

void TestTavroLog::loginAndLogoutBeginNewFiles()
{
    QTemporaryDir data;
    QStringList names;
    {
        TavroLog log(data.path());
        log.start();
        QTRY_VERIFY(!log.currentFile().isEmpty());
        names << QFileInfo(log.currentFile()).fileName();
        log.setUserId("ann_example_com");
        log.writeLog("logged in");
        // This wait also matters for the one after logout: the first file ends in
        // "-NoRegister.log" as well, so that check would pass at once if the login file had not
        // been seen in between.
        QTRY_VERIFY(log.currentFile().endsWith("-ann_example_com.log"));
        names << QFileInfo(log.currentFile()).fileName();
        log.clearUserId();
        log.writeLog("logged out");
        QTRY_VERIFY(log.currentFile().endsWith("-NoRegister.log"));
        names << QFileInfo(log.currentFile()).fileName();
    }
    QVERIFY(names[0].endsWith("-NoRegister.log"));
    QVERIFY(names[1].endsWith("-ann_example_com.log"));
    QVERIFY(names[2].endsWith("-NoRegister.log"));
}

void TestTavroLog::twoLaunchesTwoFolders()
{
    QTemporaryDir data;
    QString first, second;
    {
        TavroLog log(data.path());
        first = log.globalKey();
    }
    {
        TavroLog log(data.path());
        second = log.globalKey();
    }
    QVERIFY(first != second);
    // Nothing was logged and the writer was not started, yet each launch leaves a file, because
    // the key line is queued at construction.
    QCOMPARE(logFiles(data.path(), first).size(), 1);
    QCOMPARE(logFiles(data.path(), second).size(), 1);
}

void TestTavroLog::logsAreTheUsersAlone()
{
    constexpr QFile::Permissions kFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // With this mask new folders would normally be readable by everyone, so tight rights in the
    // result must come from the log and not from the environment. The mask applies to the whole
    // process and is put back below.
    const mode_t oldMask = ::umask(022);
    QTemporaryDir temp;
    // An earlier version left the data folder open to everyone.
    const QString data = temp.filePath("data");
    // Both folders exist before the log does, so the log has to tighten them and not just create
    // its own with the right mode.
    QVERIFY(QDir().mkpath(data + "/logs"));
    QString file;
    {
        TavroLog log(data);
        log.start();
        QTRY_VERIFY(!log.currentFile().isEmpty());
        file = log.currentFile();
    }
    ::umask(oldMask);
    QVERIFY(QFileInfo::exists(file));
    // Qt reports the rights of the current user as well as those of the owner. The User flags are
    // masked out, so what remains must be exactly read and write for the owner, with nothing for
    // group or others.
    QCOMPARE(QFileInfo(file).permissions() & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner));
    for (const QString &folder : {data, data + "/logs", QFileInfo(file).absolutePath()})
        QCOMPARE(QFileInfo(folder).permissions()
                     & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 kFolder);
}

void TestTavroLog::doUploadSendsRoomUserAndText_data()
{
    // Rows build on each other: the session record, once set, stays.
    QTest::addColumn<bool>("setSession");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("sentRoomId");
    // Has to stay the first row: it needs the process without a session record, and the later rows
    // set one.
    QTest::newRow("no session: no room") << false << ""
                                         << "";
    // A session with an empty room is reported under a fixed word, whereas without a session the
    // field is left out altogether.
    QTest::newRow("session without room") << true << ""
                                          << "OutsideRoom";
    QTest::newRow("in a room") << true << "r9"
                               << "r9";
}

void TestTavroLog::doUploadSendsRoomUserAndText()
{
    QFETCH(bool, setSession);
    QFETCH(QString, roomId);
    QFETCH(QString, sentRoomId);
    TestDataHome data;
    QVERIFY(data.installShippedDefaults());
    TestHttpServer server;
    data.useLocalService(server.baseUrl());
    const QString path = "/durazud/service_admin_platform/collectLog";
    server.setReply(path, TestHttpServer::Reply::json(R"({"code":100,"data":{}})"));
    if (setSession) {
        auto *session = new SessionData;
        session->roomId = roomId;
        SessionInfo::instance()->setRoomData(session);
    }
    // Confirms the state the row relies on, which for the first row means that nothing earlier in
    // the process has set a session.
    QCOMPARE(SessionInfo::instance()->data() != nullptr, setSession);

    TavroLog log(data.dataHome());
    log.setUserId("ann_example_com");
    // Set up before the upload starts, so that a fast request cannot slip past it.
    QSignalSpy received(&server, &TestHttpServer::requestReceived);
    // From a worker thread: the request is still made on the writer's thread.
    std::thread([&log] { log.doUpload("crash report\nline 2"); }).join();
    // Waiting runs this thread's event loop, which the server needs to accept the request.
    QVERIFY(received.wait(10000));
    const QByteArray body = server.requests(path).value(0).body;
    QVERIFY(body.contains("name=\"userId\"\r\n\r\nann_example_com\r\n"));
    QVERIFY(body.contains("name=\"logData\"\r\n\r\ncrash report\nline 2\r\n"));
    // For the first row both checks must come out false: not just an empty room, but no roomId
    // field at all.
    QCOMPARE(body.contains("name=\"roomId\"\r\n\r\n" + sentRoomId.toUtf8() + "\r\n"), setSession);
    QCOMPARE(body.contains("roomId"), setSession);
    QVERIFY(!server.requests(path).value(0).header("sign").isEmpty());
}

// No window system is needed here, just an event loop for the waits and the local server.
QTEST_GUILESS_MAIN(TestTavroLog)
#include "tst_tavrolog.moc"
