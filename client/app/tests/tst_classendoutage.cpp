// A teacher's and a student's OrbiClient in a running class when the lesson
// services are killed; the teacher ends the class over the reconnect mask
// (its window closes at once, as it does), and the services are started
// again 20 s after the kill on the same ports, data folder and key. The end
// the teacher asked for is kept until the services take it, and the lobby
// says meanwhile that it is still on its way; the student, back in a class
// without its teacher, learns from the services that the class is over.
#include "lessonclient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

const QString kRoom = QStringLiteral("R1001");
const QPoint kClassCloseFromTopRight(-31, 15);
const QPoint kEndClassFromCentre(69, 60);
const QColor kOrangeButton(255, 140, 46);
// Killed this long before they start again: well past the clients' silence
// limit and the first few reports of the end.
constexpr int kAwayMs = 20000;
// How soon after their return the services hold the class as over and the
// student is told.
constexpr int kEndAfterReturnMs = 60000;
const QString kLost = QStringLiteral("the connection to the class is lost; reconnecting");
const QString kRetrying = QStringLiteral("#class over notice: 下课请求尚未送达服务器，正在重试...");
const QString kNoticeGone = QStringLiteral("#class over notice gone");
const QString kTaken = QStringLiteral("#request class over succeed.");
const QString kStudentTold = QStringLiteral("#the class is over: ");

} // namespace

class TestClassEndOutage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void endAskedWhileTheServicesAreAwayIsKept();

private:
    int classStatus();
    QString screenshotPath(const QString &role, const QString &step) const
    {
        return QStringLiteral(ORBI_SCREENSHOT_DIR "/class_end_outage_%1_%2.png").arg(step, role);
    }

    QString m_runDir;
    BoundProcess m_services;
    QString m_http;
    std::unique_ptr<LessonClient> m_teacher;
    std::unique_ptr<LessonClient> m_student;
    QNetworkAccessManager m_network;
    bool m_failed = false;
};

void TestClassEndOutage::initTestCase()
{
    m_runDir = QStringLiteral(ORBI_RUN_DIR);
    QString error;
    QVERIFY2(startLessonInClass(m_services, m_runDir, &m_http, &m_teacher, &m_student, &error), qPrintable(error));
    // Each card would cover what the class shows.
    for (LessonClient *client : {m_teacher.get(), m_student.get()})
        QVERIFY2(client->closeCheckInCard(), qPrintable(client->role() + ": its check-in card did not go"));
}

void TestClassEndOutage::cleanup()
{
    m_failed = m_failed || QTest::currentTestFailed();
}

void TestClassEndOutage::cleanupTestCase()
{
    endLessonRun(m_services, {&m_teacher, &m_student}, m_runDir, m_failed || QTest::currentTestFailed());
}

int TestClassEndOutage::classStatus()
{
    const QJsonObject state = QJsonDocument::fromJson(fetch(m_network, m_http + QStringLiteral("/state"))).object();
    return state.value(QStringLiteral("classStatus")).toObject().value(kRoom).toInt(-1);
}

void TestClassEndOutage::endAskedWhileTheServicesAreAwayIsKept()
{
    // The class runs for both: the teacher's start was taken, and each
    // window read the status that says so.
    QVERIFY2(waitUntil([&] { return classStatus() == 1; }), "the class never started");
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
        QVERIFY2(client->waitWhileLogging([&] {
            return client->logText().contains(QStringLiteral("#ClassLiveStatus response successed, status: 1"));
        }),
                 qPrintable(client->role() + ": its class never ran"));
    }

    QSettings settings(m_runDir + QStringLiteral("/teacher/config/setting.ini"), QSettings::IniFormat);
    const QString wsHost = settings.value(QStringLiteral("WebSocket/host")).toString();
    const QString appKey = settings.value(QStringLiteral("Service/appKey")).toString();
    QVERIFY(QUrl(m_http).port() > 0 && !wsHost.isEmpty() && !appKey.isEmpty());
    const QStringList sameAddresses {QStringLiteral("--http-port"), QString::number(QUrl(m_http).port()),
                                     QStringLiteral("--ws-port"),   wsHost.section(QLatin1Char(':'), 1),
                                     QStringLiteral("--app-key"),   appKey};

    QElapsedTimer sinceKill;
    sinceKill.start();
    ::kill(pid_t(m_services.processId()), SIGTERM);
    QVERIFY(m_services.waitForFinished(20000));
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
        QVERIFY2(client->waitWhileLogging([&] { return client->logText().contains(kLost); }),
                 qPrintable(client->role() + " never noticed the services went"));
    }

    // The teacher ends the class over the mask; its window closes at once.
    const QRect window = m_teacher->windowRect();
    QVERIFY(window.isValid());
    QVERIFY(m_teacher->click(window.topRight() + kClassCloseFromTopRight));
    QVERIFY(m_teacher->clickWhenShown(window.center() + kEndClassFromCentre, kOrangeButton));
    QVERIFY(m_teacher->waitForLog(QStringLiteral("#Destroy mainwindow.")));
    // The lobby says the end is still on its way, never that it is done.
    QVERIFY2(m_teacher->waitForLog(kRetrying), "the lobby does not say the end is on its way");
    m_teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("lobby_ending")));
    QVERIFY(!m_teacher->logText().contains(kTaken));
    QVERIFY(!m_teacher->logText().contains(kNoticeGone));

    QTest::qWait(int(qMax<qint64>(0, kAwayMs - sinceKill.elapsed())));
    QVERIFY(!m_teacher->logText().contains(kTaken));
    QString error;
    QVERIFY2(startLessonServices(m_services, m_runDir, {}, &m_http, &error, sameAddresses), qPrintable(error));
    QElapsedTimer sinceReturn;
    sinceReturn.start();

    QVERIFY2(waitUntil([&] { return classStatus() == 2; }, kEndAfterReturnMs),
             qPrintable(QStringLiteral("the services still hold the class as %1").arg(classStatus())));
    const qint64 takenMs = sinceReturn.elapsed();
    QVERIFY2(waitUntil([&] { return m_teacher->logText().contains(kNoticeGone); }, 10000),
             "the lobby still says the end is on its way");
    QVERIFY(m_teacher->logText().contains(kTaken));
    QVERIFY2(waitUntil([&] { return m_student->logText().contains(kStudentTold); },
                       int(qMax<qint64>(0, kEndAfterReturnMs - sinceReturn.elapsed()))),
             "the student was not told that the class is over");
    const qint64 studentToldMs = sinceReturn.elapsed();
    // The class-over popup over the student's class, with its orange button.
    const QRect studentWindow = m_student->windowRect();
    QVERIFY2(waitUntil([&] {
                 const QImage shot = m_student->screenshot(screenshotPath(QStringLiteral("student"), "told"));
                 return boxOf(shot, studentWindow, kOrangeButton, 20).width() > 40;
             }),
             "the student's class shows no class-over popup");
    m_teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("lobby_ended")));
    qInfo("after the services' return: the end taken in %lld ms, the student told in %lld ms", takenMs, studentToldMs);
}

QTEST_GUILESS_MAIN(TestClassEndOutage)
#include "tst_classendoutage.moc"
