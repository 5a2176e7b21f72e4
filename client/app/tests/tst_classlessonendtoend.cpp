// A whole class between two classroom harnesses, teacher and student, on one
// X server of the test's own, through the local lesson services with the
// engine's test-pattern camera: entry, class start, both clocks, the
// teacher's lock, a camera window moved and hidden, the end of the class and
// the student's class-over popup.
#include "lessonservices.h"
#include "virtualscreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One harness process and what it has said so far.
class Harness
{
public:
    Harness(const QString &name, const QProcessEnvironment &environment, const QStringList &arguments)
        : m_name(name)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(CLASSROOM_HARNESS), arguments);
    }
    ~Harness()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Written at once: QProcess otherwise holds the line until an event loop
    // runs or this harness is waited on, and the test often waits on the other.
    void send(const QString &line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(10000);
    }

    // Drops the lines kept so far, so that an ask sees only what comes later.
    void forgetKeptLines() { m_lines.clear(); }

    // The next line that matches; earlier lines are kept for later asks.
    QString waitFor(const QString &prefix, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (int i = 0; i < m_lines.size(); ++i) {
                if (m_lines.at(i).startsWith(prefix))
                    return m_lines.takeAt(i);
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || m_process.state() == QProcess::NotRunning)
                return QString();
            m_process.waitForReadyRead(int(qMin<qint64>(left, 200)));
            m_pending += m_process.readAllStandardOutput();
            int end;
            while ((end = m_pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(m_pending.left(end));
                m_pending.remove(0, end + 1);
                qInfo().noquote() << m_name << line;
                m_lines << line;
            }
        }
    }

    // The window as a PNG under the screenshot folder, named after the step.
    bool shot(const QString &step)
    {
        QDir().mkpath(QStringLiteral(ORBI_SCREENSHOT_DIR));
        const QString file = QStringLiteral(ORBI_SCREENSHOT_DIR "/class_lesson_%1_%2.png").arg(m_name, step);
        QFile::remove(file);
        send("shot " + file);
        return waitFor("shot") == "shot " + file && !QImage(file).isNull();
    }

    QProcess &process() { return m_process; }

private:
    QString m_name;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

int clockSeconds(const QString &line)
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("(\\d\\d):(\\d\\d):(\\d\\d) 上课中")).match(line);
    return match.hasMatch()
        ? match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt()
        : -1;
}

} // namespace

class TestClassLessonEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void wholeClass();

private:
    QProcessEnvironment environment(const QString &user) const;

    QTemporaryDir m_dir;
    VirtualScreen m_screen {QSize(1920, 1080)};
    std::unique_ptr<LessonServices> m_services;
    QString m_settings;
};

void TestClassLessonEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_screen.start(&error), qPrintable(error));
    LessonServices::Options options;
    options.dataDir = m_dir.filePath("services");
    m_services = std::make_unique<LessonServices>(options);
    QVERIFY2(m_services->startOnThread(&error), qPrintable(error));
    m_settings = m_dir.filePath("client-settings.ini");
    QVERIFY2(m_services->writeClientSettings(m_settings, &error), qPrintable(error));
}

void TestClassLessonEndToEnd::cleanupTestCase()
{
    if (m_services)
        m_services->stop();
}

QProcessEnvironment TestClassLessonEndToEnd::environment(const QString &user) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each side its own data folder, as two machines would have.
    environment.insert("XDG_DATA_HOME", m_dir.filePath("data-" + user));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", m_screen.display());
    return environment;
}

void TestClassLessonEndToEnd::wholeClass()
{
    const QString room = "R1001";
    Harness teacher("teacher", environment("teacher"),
                    {"--role", "teacher", "--user", "teacher01@orbi.example", "--login", "teacher01", "--nick", "Tea",
                     "--room", room, "--settings", m_settings});
    // The program's classroom shows the pages under the whiteboard.
    QCOMPARE(teacher.waitFor("ready"), QStringLiteral("ready DocumentWidget"));
    Harness student("student", environment("student"),
                    {"--role", "student", "--user", "S20001", "--login", "student01", "--nick", "Stu", "--room", room,
                     "--settings", m_settings});
    QCOMPARE(student.waitFor("ready"), QStringLiteral("ready DocumentWidget"));

    // Log-in: each side asks for the status once its signalling login is
    // through; the teacher reports the start, and the student's clock starts
    // with the running class's status (or with the teacher's class start
    // when the student was in first).
    QVERIFY(!teacher.waitFor("class status 0").isEmpty());
    QVERIFY(!teacher.waitFor("class status 1").isEmpty());
    QVERIFY(!student.waitFor("class status 1").isEmpty());
    QVERIFY(teacher.shot("started"));
    QVERIFY(student.shot("started"));

    // Both clocks run.
    QTest::qWait(2500);
    teacher.send("clock");
    student.send("clock");
    QVERIFY(clockSeconds(teacher.waitFor("clock")) >= 1);
    QVERIFY(clockSeconds(student.waitFor("clock")) >= 1);

    // The teacher locks the student, then unlocks.
    teacher.send("click remoteCamera/btnLock");
    QVERIFY(!teacher.waitFor("clicked remoteCamera/btnLock").isEmpty());
    QVERIFY(!student.waitFor("command 48,34:close").isEmpty());
    QVERIFY(student.shot("locked"));
    // The student may have been told "open" at log-in, the teacher's answer
    // to its question for the lock's state: only a later one is the unlock.
    student.forgetKeptLines();
    teacher.send("click remoteCamera/btnLock");
    QVERIFY(!teacher.waitFor("clicked remoteCamera/btnLock").isEmpty());
    QVERIFY(!student.waitFor("command 48,34:open").isEmpty());

    // The teacher moves the student's camera window, then hides it: the
    // student's own window follows.
    teacher.send("move remoteCamera 120 60");
    QVERIFY(!teacher.waitFor("moved remoteCamera").isEmpty());
    QVERIFY(!student.waitFor("command 80,2:2,1,120,").isEmpty());
    QVERIFY(teacher.shot("moved"));
    QVERIFY(student.shot("moved"));
    teacher.send("click remoteCamera/btnHide");
    QVERIFY(!teacher.waitFor("clicked remoteCamera/btnHide").isEmpty());
    QVERIFY(!student.waitFor("command 80,2:2,0,").isEmpty());
    QVERIFY(teacher.shot("hidden"));
    QVERIFY(student.shot("hidden"));

    // The teacher ends the class; the student is told and leaves on OK.
    teacher.send("click btnClose");
    QVERIFY(teacher.waitFor("popup PopupWarningWidget").contains("点击确认下课，则解散教室并上传课程回放"));
    QVERIFY(teacher.shot("ending"));
    teacher.send("click classPopup/btnOK");
    QVERIFY(!teacher.waitFor("closed").isEmpty());
    QVERIFY(!student.waitFor("command 48,17").isEmpty());
    QVERIFY(student.waitFor("popup PopupWarningWidget").contains("本节课程已结束，你可以在网页上收看课程回放"));
    QVERIFY(student.shot("over"));
    student.send("click classPopup/btnOK");
    QVERIFY(!student.waitFor("closed").isEmpty());
    QVERIFY(teacher.process().waitForFinished(20000));
    QVERIFY(student.process().waitForFinished(20000));
    QCOMPARE(teacher.process().exitCode(), 0);
    QCOMPARE(student.process().exitCode(), 0);

    // The service saw the start and the end of the class.
    const QJsonArray reports = m_services->state().value("classTimeReports").toArray();
    QStringList teacherReports;
    for (const QJsonValue &report : reports)
        if (report.toObject().value("userType").toInt() == 1)
            teacherReports << QString::number(report.toObject().value("type").toInt());
    QVERIFY2(teacherReports.contains("1"), qPrintable(teacherReports.join(',')));
}

QTEST_GUILESS_MAIN(TestClassLessonEndToEnd)
#include "tst_classlessonendtoend.moc"
