// A teacher's and a student's OrbiClient in class when the lesson services
// go away and come back as a restarted server does: on the same ports, data
// folder and key. Nobody touches anything under the reconnect mask; each
// client comes back into the class by itself, with the other's sound, and a
// stroke the teacher draws then reaches the student's board.
#include "lessonclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");
// The page's frame, as the class shows it unmasked.
const QColor kFrameColour(59, 93, 161);
// The check-in card over the class, centred in the window (1920-pixel screen):
// its button, in the colour of each side's card, and its close button.
const QPoint kCardActionFromCentre(0, 128);
const QPoint kCardCloseFromCentre(173, -107);
const QColor kTeacherCardButton(70, 69, 255);
const QColor kStudentCardButton(255, 140, 46);
const QString kLost = QStringLiteral("the connection to the class is lost; reconnecting");

// What takes the class back once the signalling channel is joined again.
const QString kBackInClass = QStringLiteral("<ClassLifecycle::slotNetworkRestore ");

} // namespace

class TestClassComesBack : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void backInClassAfterTheServicesRestart();

private:
    QJsonObject state();
    // Frames of both kinds the services relayed from each uid since they started.
    bool relaysFrom(const QList<quint32> &uids, const QString &kind);
    // The shapes the services keep on the first page of the class's document.
    QJsonArray boardShapes();
    QString screenshotPath(const QString &role, const QString &step) const;
    // The page shows unmasked in the client's window.
    bool showsThePage(LessonClient &client, const QString &step);

    QString m_runDir;
    BoundProcess m_services;
    QString m_http;
    std::unique_ptr<LessonClient> m_teacher;
    std::unique_ptr<LessonClient> m_student;
    QNetworkAccessManager m_network;
    bool m_failed = false;
};

void TestClassComesBack::initTestCase()
{
    m_runDir = QStringLiteral(ORBI_RUN_DIR);
    QDir(m_runDir).removeRecursively();
    QVERIFY(QDir().mkpath(m_runDir + QStringLiteral("/services")));
    QVERIFY(QDir().mkpath(QStringLiteral(ORBI_SCREENSHOT_DIR)));
    QString error;
    QVERIFY2(startLessonServices(m_services, m_runDir, {QStringLiteral("teacher"), QStringLiteral("student")}, &m_http,
                                 &error),
             qPrintable(error));
    m_teacher = std::make_unique<LessonClient>(QStringLiteral("teacher"), m_runDir + QStringLiteral("/teacher"));
    m_student = std::make_unique<LessonClient>(QStringLiteral("student"), m_runDir + QStringLiteral("/student"));
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
        QVERIFY2(client->start(&error), qPrintable(error));
        QVERIFY2(client->enterClass(), qPrintable(client->role() + ": Return on the device check opened no class"));
    }
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
        QVERIFY2(client->waitForLog(QStringLiteral("#agora Login Success signal.")),
                 qPrintable(client->role() + ": never joined the class"));
        // The check-in card would take the teacher's stroke.
        const QPoint centre = client->windowRect().center();
        const QColor button = client == m_teacher.get() ? kTeacherCardButton : kStudentCardButton;
        QVERIFY2(client->waitForShown(centre + kCardActionFromCentre, button),
                 qPrintable(client->role() + ": no check-in card"));
        QVERIFY(client->click(centre + kCardCloseFromCentre));
        QVERIFY2(waitUntil([&] { return !client->shows(centre + kCardActionFromCentre, button); }),
                 qPrintable(client->role() + ": the check-in card stays"));
    }
}

void TestClassComesBack::cleanup()
{
    m_failed = m_failed || QTest::currentTestFailed();
}

void TestClassComesBack::cleanupTestCase()
{
    stopLesson(m_services, {m_teacher.get(), m_student.get()});
    m_teacher.reset();
    m_student.reset();
    if (!m_failed && !QTest::currentTestFailed())
        QDir(m_runDir).removeRecursively();
    else
        qWarning().noquote() << "the run's folders are kept in" << m_runDir;
}

QJsonObject TestClassComesBack::state()
{
    return QJsonDocument::fromJson(fetch(m_network, m_http + QStringLiteral("/state"))).object();
}

bool TestClassComesBack::relaysFrom(const QList<quint32> &uids, const QString &kind)
{
    const QJsonObject frames
        = state().value(QStringLiteral("media")).toObject().value(QStringLiteral("frames")).toObject();
    for (quint32 uid : uids) {
        if (frames.value(QString::number(uid)).toObject().value(kind).toInt() <= 10)
            return false;
    }
    return true;
}

QJsonArray TestClassComesBack::boardShapes()
{
    for (const QJsonValue &file : state().value(QStringLiteral("boards")).toArray()) {
        const QJsonObject board = file.toObject();
        if (board.value(QStringLiteral("roomId")).toString() == kRoom
            && board.value(QStringLiteral("fileId")).toString() == kBoard)
            return board.value(QStringLiteral("pages")).toObject().value(QStringLiteral("0")).toArray();
    }
    return {};
}

QString TestClassComesBack::screenshotPath(const QString &role, const QString &step) const
{
    return QStringLiteral(ORBI_SCREENSHOT_DIR "/comes_back_%1_%2.png").arg(step, role);
}

bool TestClassComesBack::showsThePage(LessonClient &client, const QString &step)
{
    const QRect window = client.windowRect();
    const QImage shot = client.screenshot(screenshotPath(client.role(), step));
    // Right of the camera windows, where the page's frame runs unless the
    // mask darkens it.
    const QRect besideCameras = window.adjusted(window.width() / 4, 0, 0, 0);
    return window.isValid() && boxOf(shot, besideCameras, kFrameColour, 20).width() > window.width() / 3;
}

void TestClassComesBack::backInClassAfterTheServicesRestart()
{
    const QList<quint32> uids {m_teacher->rtcUid(), m_student->rtcUid()};
    QVERIFY(uids.first() && uids.last());
    QVERIFY2(waitUntil([&] { return relaysFrom(uids, QStringLiteral("audio")); }), "no sound went both ways");
    for (LessonClient *client : {m_teacher.get(), m_student.get()})
        QVERIFY2(waitUntil([&] { return showsThePage(*client, QStringLiteral("before")); }),
                 qPrintable(client->role() + " shows no page"));

    // Stopped as a server is for a restart; the clients keep their addresses
    // and key, which the restarted services take again.
    QSettings settings(m_runDir + QStringLiteral("/teacher/config/setting.ini"), QSettings::IniFormat);
    const QString wsHost = settings.value(QStringLiteral("WebSocket/host")).toString();
    const QString appKey = settings.value(QStringLiteral("Service/appKey")).toString();
    const QStringList sameAddresses {QStringLiteral("--http-port"), QString::number(QUrl(m_http).port()),
                                     QStringLiteral("--ws-port"),   wsHost.section(QLatin1Char(':'), 1),
                                     QStringLiteral("--app-key"),   appKey};
    QVERIFY(QUrl(m_http).port() > 0 && !wsHost.isEmpty() && !appKey.isEmpty());
    const int backBefore = m_teacher->logText().count(kBackInClass) + m_student->logText().count(kBackInClass);
    ::kill(pid_t(m_services.processId()), SIGTERM);
    QVERIFY(m_services.waitForFinished(20000));
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
        QVERIFY2(client->waitForLog(kLost), qPrintable(client->role() + " never noticed the services went"));
        QVERIFY2(waitUntil([&] { return !showsThePage(*client, QStringLiteral("masked")); }),
                 qPrintable(client->role() + " shows the page unmasked with the services gone"));
    }

    QString error;
    QVERIFY2(startLessonServices(m_services, m_runDir, {}, &m_http, &error, sameAddresses), qPrintable(error));
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    QVERIFY2(waitUntil([&] {
                 return m_teacher->logText().count(kBackInClass) + m_student->logText().count(kBackInClass)
                     >= backBefore + 2;
             }),
             "a client did not come back into the class");
    const qint64 signallingBackMs = sinceReturn.elapsed();
    for (LessonClient *client : {m_teacher.get(), m_student.get()})
        QVERIFY2(waitUntil([&] { return showsThePage(*client, QStringLiteral("back")); }),
                 qPrintable(client->role() + " still shows the mask"));
    const qint64 unmaskedMs = sinceReturn.elapsed();
    QVERIFY2(waitUntil([&] { return relaysFrom(uids, QStringLiteral("audio")); }),
             "no sound went both ways after the return");
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
        const quint32 other = client == m_teacher.get() ? uids.last() : uids.first();
        QVERIFY2(waitUntil([&] {
                     return client->logText().count(QStringLiteral("#onFirstRemoteAudioFrame:%1").arg(other)) >= 2;
                 }),
                 qPrintable(client->role() + " heard nothing after the return"));
    }
    const qint64 soundBackMs = sinceReturn.elapsed();

    // The teacher draws across the page: the services keep the stroke and
    // the student's board shows it.
    const int shapesBefore = boardShapes().size();
    const QRect teacherWindow = m_teacher->windowRect();
    const QRect studentWindow = m_student->windowRect();
    QVERIFY(teacherWindow.isValid() && studentWindow.size() == teacherWindow.size());
    const QImage studentBefore = m_student->screenshot(screenshotPath(QStringLiteral("student"), "before_stroke"));
    QList<QPoint> stroke;
    const QPoint from = teacherWindow.center() - QPoint(160, 60);
    for (int i = 0; i <= 16; ++i)
        stroke << from + QPoint(i * 20, i * 7);
    QVERIFY(m_teacher->drag(stroke));
    QVERIFY2(waitUntil([&] { return boardShapes().size() > shapesBefore; }), "the services kept no stroke");
    const QPoint shift = studentWindow.topLeft() - teacherWindow.topLeft();
    int inked = 0;
    QVERIFY2(
        waitUntil([&] {
            const QImage after = m_student->screenshot(screenshotPath(QStringLiteral("student"), "stroke"));
            inked = 0;
            for (const QPoint &point : stroke) {
                bool changed = false;
                for (int dy = -3; dy <= 3 && !changed; ++dy) {
                    for (int dx = -3; dx <= 3 && !changed; ++dx) {
                        const QPoint at = point + shift + QPoint(dx, dy);
                        changed = !near(after.pixel(at), QColor(studentBefore.pixel(at)), 60);
                    }
                }
                inked += changed;
            }
            return inked * 10 >= stroke.size() * 9;
        }),
        qPrintable(
            QStringLiteral("the student's board shows %1 of the stroke's %2 points").arg(inked).arg(stroke.size())));
    qInfo("after the services' return: class joined in %lld ms, mask gone in %lld ms, sound both ways in %lld ms, "
          "board stroke at the student's in %lld ms",
          signallingBackMs, unmaskedMs, soundBackMs, sinceReturn.elapsed());
}

QTEST_GUILESS_MAIN(TestClassComesBack)
#include "tst_classcomesback.moc"
