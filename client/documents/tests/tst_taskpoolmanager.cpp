/*
 * Checks the order in which TaskPoolManager starts, stops and forgets tasks. Each data row is a
 * small script that is run step by step on a fresh pool, with tasks that write their starts and
 * stops into one shared log. Afterwards the log and the pool's running and waiting lists are
 * compared with the row. A separate test covers a task that is destroyed while it waits.
 */
#include "taskinfobase.h"
#include "taskpoolmanager.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A task that writes "start X" and "stop X" into a shared log; it may call
// finished inside start or inside stop.
class ScriptTask : public TaskInfoBase
{
public:
    // Later means that the task reports nothing by itself; the script does it with an "f" step.
    enum Finish { Later, InStart, InStop };

    // Making a task is enough to put it into the pool's waiting list. The log is only borrowed and
    // has to outlive the task.
    ScriptTask(const QString &id, int priority, PoolInterface *pool, QStringList *log, Finish finish)
        : TaskInfoBase(id, priority, Waiting, pool)
        , m_log(log)
        , m_finish(finish)
    { }

    // The log entry and the status come before finished, because finished can make the pool start
    // the next task from inside this call.
    void start() override
    {
        *m_log << QStringLiteral("start ") + id();
        setStatus(Running);
        if (m_finish == InStart)
            finished();
    }
    void stop() override
    {
        *m_log << QStringLiteral("stop ") + id();
        if (m_finish == InStop)
            finished();
    }
    // Any status other than Waiting will do to have the pool drop the task at its next pass.
    void fail() { setStatus(Failed); }

private:
    QStringList *m_log;
    const Finish m_finish;
};

// Keeps the order of the list, so the rows check the order of the entries as well as their
// presence.
QString ids(const QList<TaskInfoBase *> &tasks)
{
    QStringList names;
    for (const TaskInfoBase *task : tasks)
        names << task->id();
    return names.join(QLatin1Char(' '));
}

} // namespace

class TestTaskPoolManager : public QObject
{
    Q_OBJECT
private slots:
    void script_data();
    void script();
    void destroyedTaskIsForgotten();
};

// A script is a list of steps: "n A" makes a normal task A, "p A" a
// preferred one, "q A" one that finishes inside start, "r A" one that
// finishes inside stop; "x A" sets the last
// A's status to failed, "a A" adds the last A again, "f A" has it report
// finished; "s" schedules and "c" clears.
void TestTaskPoolManager::script_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("waiting");

    QTest::newRow("the same task twice is one entry") << "n A;a A"
                                                      << ""
                                                      << ""
                                                      << "A";
    QTest::newRow("two tasks with one id are two entries") << "n A;n A"
                                                           << ""
                                                           << ""
                                                           << "A A";
    QTest::newRow("made waiting, nothing starts before schedule") << "n A;p B"
                                                                  << ""
                                                                  << ""
                                                                  << "A B";
    // Five places is the limit, and a preferred task gets no sixth: F still waits after the second
    // pass.
    QTest::newRow("five running: not even a preferred task starts") << "n A;n B;n C;n D;n E;s;p F;s"
                                                                    << "start A;start B;start C;start D;start E"
                                                                    << "A B C D E"
                                                                    << "F";
    // Four tasks run, so the second pass has one free place. It goes to H, ahead of E, F and G,
    // which were added earlier. When A finishes, the place it frees goes to I.
    QTest::newRow("one preferred task per pass; the next place goes to the other")
        << "n A;n B;n C;n D;s;n E;n F;n G;p H;p I;s;f A"
        << "start A;start B;start C;start D;start H;start I"
        << "B C D H I"
        << "E F G";
    QTest::newRow("a task no longer waiting to run is dropped unstarted") << "n A;x A;n B;s"
                                                                          << "start B"
                                                                          << "B"
                                                                          << "";
    // The report frees no place, yet it still triggers a pass, and that pass starts A itself.
    QTest::newRow("finished from a task not running still schedules") << "n A;f A"
                                                                      << "start A"
                                                                      << "A"
                                                                      << "";
    // F was only waiting, so clear drops it without a stop entry. The last two steps show that
    // both a dropped and a stopped task can be added again, in the order of the calls.
    QTest::newRow("clear stops the running only; a cleared task registers again")
        << "n A;n B;n C;n D;n E;n F;s;c;a F;a A"
        << "start A;start B;start C;start D;start E;stop A;stop B;stop C;stop D;stop E"
        << ""
        << "F A";
    // A gives back its place during the pass, so the same pass starts six tasks and leaves five
    // running.
    QTest::newRow("a task that finishes inside start gives up its place")
        << "q A;n B;n C;n D;n E;n F;s"
        << "start A;start B;start C;start D;start E;start F"
        << "B C D E F"
        << "";
    // A's report from inside stop would normally let F start; during a clear it must not.
    QTest::newRow("clear starts nothing, even when a stopped task reports finished")
        << "r A;n B;n C;n D;n E;n F;s;c"
        << "start A;start B;start C;start D;start E;stop A;stop B;stop C;stop D;stop E"
        << ""
        << "";
}

// Runs the row's steps in order and compares the result only at the end.
void TestTaskPoolManager::script()
{
    QFETCH(QString, steps);
    TaskPoolManager pool;
    QStringList log;
    // Declared after the pool and the log, so the tasks are destroyed while both still exist.
    std::vector<std::unique_ptr<ScriptTask>> tasks;
    // Searches from the back because a script may make several tasks with one id. A step must name
    // a task made before it, as the result is used without a null check.
    const auto last = [&tasks](const QString &id) {
        for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
            if ((*it)->id() == id)
                return it->get();
        }
        return static_cast<ScriptTask *>(nullptr);
    };
    for (const QString &step : steps.split(QLatin1Char(';'))) {
        // "n A" gives the verb "n" and the id "A"; for "s" and "c" the id is empty.
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString id = step.section(QLatin1Char(' '), 1, 1);
        if (verb == "n" || verb == "p" || verb == "q" || verb == "r")
            tasks.push_back(std::make_unique<ScriptTask>(id, verb == "p" ? 1 : 0, &pool, &log,
                                                         verb == "q"       ? ScriptTask::InStart
                                                             : verb == "r" ? ScriptTask::InStop
                                                                           : ScriptTask::Later));
        else if (verb == "x")
            last(id)->fail();
        else if (verb == "a")
            pool.addTask(last(id));
        else if (verb == "f")
            last(id)->finished();
        else if (verb == "s")
            pool.schedule();
        else if (verb == "c")
            pool.clear();
        else
            QFAIL(qPrintable("unknown step " + step));
    }
    QTEST(log.join(QLatin1Char(';')), "log");
    QTEST(ids(pool.running()), "running");
    QTEST(ids(pool.waiting()), "waiting");
}

// A pool holds plain pointers to its tasks, so a destroyed one has to leave the list before the
// next pass touches it.
void TestTaskPoolManager::destroyedTaskIsForgotten()
{
    TaskPoolManager pool;
    QStringList log;
    auto gone = std::make_unique<ScriptTask>("A", 0, &pool, &log, ScriptTask::Later);
    ScriptTask kept("B", 0, &pool, &log, ScriptTask::Later);
    // A was added first and would have been started first; now the pass must begin with B.
    gone.reset();
    pool.schedule();
    QCOMPARE(log, QStringList {"start B"});
    QCOMPARE(ids(pool.running()), QStringLiteral("B"));
}

QTEST_GUILESS_MAIN(TestTaskPoolManager)
#include "tst_taskpoolmanager.moc"
