// A lesson as two people hold it on one machine: the local lesson services,
// and a teacher's and a student's OrbiClient, each on an X server of its
// own, driven only from outside with xdotool. Each step waits on evidence
// (the services' "/state", the clients' logs, screenshots); a failed step
// skips the ones after it and leaves the run's folders under the build tree.
#include "lessonclient.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

const QString kRoom = QStringLiteral("R1001");
const QString kReadyDocument = QStringLiteral("D1001");
const QString kDocumentOwner = QStringLiteral("teacher01");
const QSize kScreen(1920, 1080);

// Where the classroom window puts things, as offsets in the window on a
// 1920-pixel-wide screen (sizes written for 1440 pixels, scaled by 4/3).
// Popups are centred in the window.
const QPoint kClassOverOkFromCentre(12, 76); // the student's class-over notice

// The marker of the teacher's pointer on the student's board.
const QColor kPointerColour(0xFF, 0x89, 0x2E);

// The test pattern's bars.
const QList<QColor> kBarColours {QColor(182, 180, 14), QColor(14, 181, 182), QColor(14, 181, 14),
                                 QColor(182, 14, 182), QColor(182, 14, 14),  QColor(14, 14, 182)};

// The middle of a page inside its frame: the camera windows may cover its
// left edge.
QImage pageMiddle(const QImage &image, const QRect &frame)
{
    return image.copy(frame.adjusted(frame.width() / 5, frame.height() / 10, -frame.width() / 5, -frame.height() / 10));
}

// A small grey picture of an area, for comparisons that forgive scaling.
QImage coarse(const QImage &image)
{
    return image.convertToFormat(QImage::Format_Grayscale8)
        .scaled(48, 27, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Mean difference of two coarse pictures, 0 to 255.
double difference(const QImage &a, const QImage &b)
{
    const QImage left = coarse(a);
    const QImage right = coarse(b);
    double sum = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x)
            sum += qAbs(int(left.constScanLine(y)[x]) - int(right.constScanLine(y)[x]));
    return sum / (left.width() * left.height());
}

} // namespace

class TestTwoClients : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void entry();
    void checkIn();
    void firstPage();
    void remoteVideo();
    void remoteAudio();
    void stroke();
    void pageTurn();
    void resizeFitsThePage();
    void classOver();
    void shutdown();
    void noWarningLogged();

private:
    QString screenshotPath(const QString &role, const QString &step) const;

    LessonRun m_run;
    QString m_failedStep;
    // Set by the stroke step: where the teacher drew and what the services hold.
    QList<QPoint> m_strokeInput;
    // Each client's lobby window, by role.
    QHash<QString, QString> m_lobbyWindows;
    QJsonObject m_strokeRecord;
};

void TestTwoClients::initTestCase()
{
    QString error;
    QVERIFY2(m_run.layOut(&error), qPrintable(error));

    // A machine short of memory makes the client warn before the lesson;
    // that is not a lesson this test can hold.
    const QString meminfo = readText(QStringLiteral("/proc/meminfo"));
    const auto figure = [&](const QString &name) {
        return QRegularExpression(name + QStringLiteral(":\\s+(\\d+) kB")).match(meminfo).captured(1).toLongLong()
            / 1024;
    };
    const qint64 availableMB = figure(QStringLiteral("MemAvailable"));
    const qint64 totalMB = figure(QStringLiteral("MemTotal"));
    if (availableMB < 1024 || availableMB * 10 < totalMB)
        QFAIL(qPrintable(QStringLiteral("free memory %1 MiB of %2 MiB is below the lesson entry's 1 GiB "
                                        "(or a tenth) rule: the clients would stop at their warning")
                             .arg(availableMB)
                             .arg(totalMB)));

    QVERIFY2(m_run.startServices(&error), qPrintable(error));
    QVERIFY2(m_run.startClients(&error), qPrintable(error));
}

void TestTwoClients::init()
{
    if (!m_failedStep.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the step \"%1\" failed before").arg(m_failedStep)));
}

void TestTwoClients::cleanup()
{
    m_run.noteFailure();
    if (!QTest::currentTestFailed() || !m_failedStep.isEmpty())
        return;
    m_failedStep = QString::fromLatin1(QTest::currentTestFunction());
    // What each screen showed when the step gave up.
    for (LessonClient *client : m_run.clients())
        client->screenshot(screenshotPath(client->role(), m_failedStep + QStringLiteral("_failed")));
}

void TestTwoClients::cleanupTestCase()
{
    m_run.end();
}

QString TestTwoClients::screenshotPath(const QString &role, const QString &step) const
{
    return QStringLiteral(ORBI_SCREENSHOT_DIR "/two_clients_%1_%2.png").arg(step, role);
}

void TestTwoClients::entry()
{
    // The page logs each client in and asks for the lesson; the device check
    // comes first and takes Return for its OK.
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(client->waitForLog(QStringLiteral("#AVSettingWidget show.")),
                 qPrintable(client->role() + QStringLiteral(": the device check never showed")));
        // Its window shows a moment after the line, over the lobby's.
        QVERIFY2(waitUntil([&] {
                     QString id;
                     QRect geometry;
                     if (client->window(&id, &geometry) && !m_lobbyWindows.contains(client->role()))
                         m_lobbyWindows.insert(client->role(), id);
                     return client->focusAndKey(QStringLiteral("Return"))
                         && client->logText().contains(QStringLiteral("#Enter mainWindow by setting dialog."));
                 }),
                 qPrintable(client->role() + QStringLiteral(": Return on the device check opened no class window")));
    }
    QVERIFY2(waitUntil([&] { return m_run.classStatus(kRoom) == 1; }), "the services never saw the class start");
    for (LessonClient *client : m_run.clients())
        QVERIFY2(
            client->waitForLog(QStringLiteral("#request class status response succeeded, status: 1,")),
            qPrintable(client->role() + QStringLiteral(": no class status reply with status 1, so no clock runs")));
    // The teacher's room opens on its saved document, the student follows.
    QVERIFY(
        m_run.teacher()->waitForLog(QStringLiteral("#set active document: fileId=%1,page = 0.").arg(kReadyDocument)));
    QVERIFY(m_run.student()->waitForLog(QStringLiteral("#show active doc fileid = %1,page = 0,").arg(kReadyDocument)));
}

void TestTwoClients::checkIn()
{
    // The check-in card is up on both sides once the class runs.
    // The services' record of each check-in, as its client sent it (the
    // check-in numbers the teacher 2 and the student 1; only the student
    // sends a login name).
    const QPoint studentButton = m_run.student()->waitForCheckInCard();
    QVERIFY2(!studentButton.isNull(), "the student's check-in card never showed");
    QVERIFY(m_run.student()->click(studentButton));
    QVERIFY2(m_run.student()->waitWhileLogging([&] { return !m_run.checkInsOf(QStringLiteral("student")).isEmpty(); }),
             "the student's check-in reached the services as no pushCard");
    // The card thanks the student once the reply is in; its button takes it away.
    QVERIFY(m_run.student()->waitForLog(QStringLiteral("#pushCard Success")));
    QVERIFY(m_run.student()->clickWhenShown(studentButton, kStudentCheckInButton));
    QVERIFY2(m_run.student()->waitForLog(kCheckInCardGone), "the student's check-in card did not go");
    const QJsonObject studentCheckIn {{QStringLiteral("roomId"), kRoom},
                                      {QStringLiteral("roleId"), QStringLiteral("1")},
                                      {QStringLiteral("role"), QStringLiteral("student")},
                                      {QStringLiteral("loginName"), QStringLiteral("student01")}};
    QCOMPARE(m_run.checkInsOf(QStringLiteral("student")), QList<QJsonObject> {studentCheckIn});

    // The teacher checks in and closes the card at once, as its answer may
    // still be on its way: the card stays closed either way.
    const QPoint teacherButton = m_run.teacher()->waitForCheckInCard();
    QVERIFY2(!teacherButton.isNull(), "the teacher's check-in card never showed");
    QVERIFY(m_run.teacher()->click(teacherButton));
    QVERIFY(m_run.teacher()->click(teacherButton - kCheckInCardActionFromCentre + kCheckInCardCloseFromCentre));
    QVERIFY2(m_run.teacher()->waitForLog(kCheckInCardGone), "the teacher's check-in card did not go");
    QVERIFY(m_run.teacher()->waitForLog(QStringLiteral("#pushCard Success")));
    QVERIFY2(waitUntil([&] { return !m_run.teacher()->shows(teacherButton, kTeacherCheckInButton); }),
             "the teacher's closed check-in card came back");
    const QJsonObject teacherCheckIn {{QStringLiteral("roomId"), kRoom},
                                      {QStringLiteral("roleId"), QStringLiteral("2")},
                                      {QStringLiteral("role"), QStringLiteral("teacher")}};
    QCOMPARE(m_run.checkInsOf(QStringLiteral("teacher")), QList<QJsonObject> {teacherCheckIn});
}

void TestTwoClients::firstPage()
{
    const QImage page = QImage::fromData(
        m_run.fetch(QStringLiteral("/doc/docImages/%1/%2/1.jpg").arg(kDocumentOwner, kReadyDocument)));
    QVERIFY2(!page.isNull(), "the services served no picture of page 1");
    const QImage pageInside = pageMiddle(page, boxOf(page, page.rect(), kPageFrameColour, 20));
    for (LessonClient *client : m_run.clients()) {
        const QRect window = client->windowRect();
        QVERIFY(window.isValid());
        QImage shot;
        QVERIFY2(waitUntil([&] {
                     shot = client->screenshot(screenshotPath(client->role(), QStringLiteral("entry")));
                     const QRect frame = pageFrame(shot, window);
                     return frame.width() > 200 && difference(pageMiddle(shot, frame), pageInside) < 20;
                 }),
                 qPrintable(client->role() + QStringLiteral(" shows no page 1 of the ready document")));
    }
}

void TestTwoClients::remoteVideo()
{
    const quint32 teacherUid = m_run.teacher()->rtcUid();
    const quint32 studentUid = m_run.student()->rtcUid();
    QVERIFY(teacherUid && studentUid);
    QVERIFY2(waitUntil([&] {
                 return m_run.relaysFrom({teacherUid, studentUid}, QStringLiteral("video"));
             }),
             "the services relayed no video from one of the two");
    // The teacher's own camera is on top, the student's below; the student
    // sees the same order.
    for (LessonClient *client : m_run.clients()) {
        const QRect window = client->windowRect();
        QVERIFY(window.isValid());
        const int row = client == m_run.teacher() ? 1 : 0;
        const QRect remote(window.topLeft() + QPoint(0, kTitleBarHeight + row * kCameraWindow.height()), kCameraWindow);
        QStringList missing;
        QVERIFY2(waitUntil([&] {
                     const QImage shot = client->screenshot(screenshotPath(client->role(), QStringLiteral("video")));
                     missing.clear();
                     for (const QColor &bar : kBarColours) {
                         if (boxOf(shot, remote.adjusted(4, 20, -4, -4), bar, 40).width() < 8)
                             missing << bar.name();
                     }
                     return missing.size() <= 1;
                 }),
                 qPrintable(client->role() + QStringLiteral("'s remote camera window lacks the bars ")
                            + missing.join(QLatin1Char(' '))));
    }
}

void TestTwoClients::remoteAudio()
{
    const quint32 teacherUid = m_run.teacher()->rtcUid();
    const quint32 studentUid = m_run.student()->rtcUid();
    QVERIFY(teacherUid && studentUid);
    for (LessonClient *client : m_run.clients())
        QVERIFY2(client->logText().contains(QStringLiteral("#getRecordingDevice:tone")),
                 qPrintable(client->role() + QStringLiteral(" does not speak through the tone microphone")));
    // Each hears the other, however long a busy machine makes it take; then
    // the sound goes on through the services.
    QVERIFY2(m_run.teacher()->waitForLog(QStringLiteral("#onFirstRemoteAudioFrame:%1").arg(studentUid)),
             "the teacher heard nothing from the student");
    QVERIFY2(m_run.student()->waitForLog(QStringLiteral("#onFirstRemoteAudioFrame:%1").arg(teacherUid)),
             "the student heard nothing from the teacher");
    QVERIFY2(waitUntil([&] {
                 return m_run.relaysFrom({teacherUid, studentUid}, QStringLiteral("audio"));
             }),
             "the services relayed no audio from one of the two");
}

void TestTwoClients::stroke()
{
    const QRect teacherWindow = m_run.teacher()->windowRect();
    const QRect studentWindow = m_run.student()->windowRect();
    QVERIFY(teacherWindow.isValid() && studentWindow.isValid());
    const QImage teacherBefore
        = m_run.teacher()->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("before_stroke")));
    const QImage studentBefore
        = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("before_stroke")));
    const QRect teacherFrame = pageFrame(teacherBefore, teacherWindow);
    const QRect studentFrame = pageFrame(studentBefore, studentWindow);
    QVERIFY(teacherFrame.width() > 200 && studentFrame.width() > 200);

    // A line down across the middle of the page.
    const QPoint from = teacherFrame.center() - QPoint(160, 60);
    for (int i = 0; i <= 16; ++i)
        m_strokeInput << from + QPoint(i * 20, i * 7);
    QVERIFY(m_run.teacher()->drag(m_strokeInput));

    // The board service holds one record for the page, with its points.
    const QString board = m_run.dir() + QStringLiteral("/services/boards/%1/0-%2").arg(kRoom, kReadyDocument);
    QVERIFY2(waitUntil([&] {
                 const QList<QJsonObject> records = savedBoardRecords(board, 0);
                 if (records.size() != 1)
                     return false;
                 m_strokeRecord = records.first();
                 return m_strokeRecord.value(QStringLiteral("points")).toArray().size() >= 2;
             }),
             "the board service holds no record of the stroke on page 1");
    const QJsonArray points = m_strokeRecord.value(QStringLiteral("points")).toArray();
    const QColor colour(m_strokeRecord.value(QStringLiteral("penColor")).toString());
    QVERIFY(colour.isValid());

    // The record's page coordinates, placed on the screen by the teacher's
    // own input (first and last point), then moved by where the student's
    // page sits against the teacher's.
    const QPointF first(points.first()[QStringLiteral("x")].toDouble(), points.first()[QStringLiteral("y")].toDouble());
    const QPointF last(points.last()[QStringLiteral("x")].toDouble(), points.last()[QStringLiteral("y")].toDouble());
    QVERIFY(!qFuzzyCompare(first.x(), last.x()) && !qFuzzyCompare(first.y(), last.y()));
    const double scaleX = (m_strokeInput.last().x() - m_strokeInput.first().x()) / (last.x() - first.x());
    const double scaleY = (m_strokeInput.last().y() - m_strokeInput.first().y()) / (last.y() - first.y());
    const QPoint shift = studentFrame.topLeft() - teacherFrame.topLeft();
    const auto onStudent = [&](const QJsonValue &point) {
        return QPoint(qRound(m_strokeInput.first().x() + (point[QStringLiteral("x")].toDouble() - first.x()) * scaleX),
                      qRound(m_strokeInput.first().y() + (point[QStringLiteral("y")].toDouble() - first.y()) * scaleY))
            + shift;
    };
    // The student's board shows the teacher's pointer where the pen last
    // moved, above every stroke: a point under it cannot show its ink.
    struct PointsShown
    {
        int inked = 0;
        int underPointer = 0;
    };
    const auto pointsShown = [&](const QImage &shot) {
        PointsShown shown;
        for (const QJsonValue &point : points) {
            const QRect around(onStudent(point) - QPoint(4, 4), QSize(9, 9));
            if (boxOf(shot, around, colour, 40).isValid())
                ++shown.inked;
            else if (boxOf(shot, around, kPointerColour, 40).isValid())
                ++shown.underPointer;
        }
        return shown;
    };
    QCOMPARE(pointsShown(studentBefore).inked, 0);
    PointsShown shown;
    QVERIFY2(waitUntil([&] {
                 shown = pointsShown(
                     m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("stroke"))));
                 return shown.underPointer <= 1 && shown.inked * 10 >= (points.size() - shown.underPointer) * 9;
             }),
             qPrintable(QStringLiteral("the student's board shows %1 of the stroke's %2 points, %3 under the pointer")
                            .arg(shown.inked)
                            .arg(points.size())
                            .arg(shown.underPointer)));
    QVERIFY(!m_run.teacher()->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("stroke"))).isNull());
}

void TestTwoClients::pageTurn()
{
    QVERIFY(m_run.teacher()->focusAndKey(QStringLiteral("Right")));
    const QString currentFile = m_run.teacher()->dataDir()
        + QStringLiteral("/User/teacher01@orbi.example/%1/document/files/currentFile.json").arg(kRoom);
    QVERIFY2(waitUntil([&] {
                 return QJsonDocument::fromJson(readText(currentFile).toUtf8()).object().value("currentPage").toInt()
                     == 1;
             }),
             qPrintable(QStringLiteral("the teacher's saved page is not page 2: ") + readText(currentFile)));

    const QImage page = QImage::fromData(
        m_run.fetch(QStringLiteral("/doc/docImages/%1/%2/2.jpg").arg(kDocumentOwner, kReadyDocument)));
    QVERIFY2(!page.isNull(), "the services served no picture of page 2");
    const QImage pageInside = pageMiddle(page, boxOf(page, page.rect(), kPageFrameColour, 20));
    QHash<QString, QImage> shown;
    for (LessonClient *client : m_run.clients()) {
        const QRect window = client->windowRect();
        QVERIFY(window.isValid());
        double off = 255;
        QVERIFY2(waitUntil([&] {
                     const QImage shot = client->screenshot(screenshotPath(client->role(), QStringLiteral("turn")));
                     const QRect frame = pageFrame(shot, window);
                     if (frame.width() < 200)
                         return false;
                     shown.insert(client->role(), pageMiddle(shot, frame));
                     off = difference(shown.value(client->role()), pageInside);
                     return off < 20;
                 }),
                 qPrintable(QStringLiteral("%1 does not show page 2 (difference %2)").arg(client->role()).arg(off)));
    }
    QVERIFY2(difference(shown.value(QStringLiteral("teacher")), shown.value(QStringLiteral("student"))) < 20,
             "the two page areas differ");
}

void TestTwoClients::resizeFitsThePage()
{
    QString id;
    QRect window;
    QVERIFY(m_run.teacher()->window(&id, &window));
    const QImage before
        = m_run.teacher()->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("before_resize")));
    const QRect frameBefore = pageFrame(before, window);
    QVERIFY(frameBefore.width() > 200);

    // The whole screen when the window is smaller, else a smaller window.
    const QSize target = window.size() == kScreen ? QSize(1280, 800) : kScreen;
    QVERIFY(m_run.teacher()->xdotool({QStringLiteral("windowmove"), id, QStringLiteral("0"), QStringLiteral("0")}));
    QVERIFY(m_run.teacher()->xdotool(
        {QStringLiteral("windowsize"), id, QString::number(target.width()), QString::number(target.height())}));
    QRect frameAfter;
    QVERIFY2(waitUntil([&] {
                 const QRect resized = m_run.teacher()->windowRect();
                 if (resized.size() != target)
                     return false;
                 const QImage shot = m_run.teacher()->screenshot(
                     screenshotPath(QStringLiteral("teacher"), QStringLiteral("resized")));
                 frameAfter = pageFrame(shot, resized);
                 // The page follows the window: larger in a larger one.
                 return target.width() > window.width() ? frameAfter.width() > frameBefore.width() * 11 / 10
                                                        : frameAfter.width() < frameBefore.width() * 9 / 10;
             }),
             qPrintable(QStringLiteral("the page frame is %1 px wide in a %2 px window; it was %3 px in %4 px")
                            .arg(frameAfter.width())
                            .arg(target.width())
                            .arg(frameBefore.width())
                            .arg(window.width())));
}

void TestTwoClients::classOver()
{
    // The recorder never runs in this build: a class video of the room
    // stands in for it, and an earlier run's log folder for the logs the
    // lesson's end uploads.
    QByteArray video(150 * 1024, Qt::Uninitialized);
    for (int i = 0; i < video.size(); ++i)
        video[i] = char((i * 131 + i / 1024) & 0xff);
    const QString videoName = kRoom + QStringLiteral("@20261213_100000.flv");
    QVERIFY(QDir().mkpath(m_run.teacher()->dataDir() + QStringLiteral("/video/student")));
    {
        QFile file(m_run.teacher()->dataDir() + QStringLiteral("/video/student/") + videoName);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(video) == video.size());
    }
    QHash<QString, QString> earlierLogs;
    for (LessonClient *client : m_run.clients()) {
        const QString name = QStringLiteral("20261212_090000-02FC00000001-%1").arg(client->role());
        const QString folder = client->dataDir() + QStringLiteral("/logs/earlier-run");
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".log"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("an earlier run\n") > 0);
        earlierLogs.insert(client->role(), name);
    }

    const QRect teacherWindow = m_run.teacher()->windowRect();
    const QRect studentWindow = m_run.student()->windowRect();
    QVERIFY(teacherWindow.isValid() && studentWindow.isValid());
    QVERIFY(m_run.teacher()->click(teacherWindow.topRight() + kClassCloseFromTopRight));
    QVERIFY2(m_run.teacher()->waitForShown(teacherWindow.center() + kEndClassFromCentre, kOrangeButton),
             "the teacher's close button showed no end-of-class question");
    m_run.teacher()->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("ending")));
    QVERIFY(m_run.teacher()->click(teacherWindow.center() + kEndClassFromCentre));
    QVERIFY2(waitUntil([&] { return m_run.classStatus(kRoom) == 2; }),
             "\"确认下课\" did not end the class at the services");
    QVERIFY2(m_run.student()->waitForLog(QStringLiteral("#Access ClassStop")),
             "the student was not told the class is over");
    QVERIFY2(m_run.student()->waitForShown(studentWindow.center() + kClassOverOkFromCentre, kOrangeButton),
             "the student's class-over notice never showed");
    m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("over")));
    QVERIFY(m_run.student()->click(studentWindow.center() + kClassOverOkFromCentre));
    QVERIFY2(m_run.student()->waitForLog(QStringLiteral("#Destroy mainwindow.")),
             "the student's window did not close on the class-over notice's OK");
    QVERIFY(m_run.teacher()->waitForLog(QStringLiteral("#Destroy mainwindow.")));
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(waitUntil([&] {
                     QString windowId;
                     QRect window;
                     return client->window(&windowId, &window) && windowId == m_lobbyWindows.value(client->role());
                 }),
                 qPrintable(client->role() + QStringLiteral(" shows no lobby after the class")));
        QVERIFY(!client->screenshot(screenshotPath(client->role(), QStringLiteral("class_over"))).isNull());
    }

    // The uploads the end of the lesson queued.
    QVERIFY2(waitUntil([&] {
                 const QJsonArray logs = m_run.state().value(QStringLiteral("logs")).toArray();
                 int found = 0;
                 for (const QString &name : earlierLogs)
                     for (const QJsonValue &entry : logs)
                         found += entry.toObject().value(QStringLiteral("name")).toString().startsWith(name);
                 return found == earlierLogs.size();
             }),
             "the services hold no log upload from one of the clients");
    QVERIFY2(waitUntil([&] {
                 for (const QJsonValue &entry : m_run.state().value(QStringLiteral("courseVideos")).toArray()) {
                     const QJsonObject record = entry.toObject();
                     if (record.value(QStringLiteral("key")).toString() == kRoom + QLatin1Char('/') + videoName)
                         return record.value(QStringLiteral("registered")).toBool()
                             && record.value(QStringLiteral("held")).toInt() == video.size();
                 }
                 return false;
             }),
             "the class video was not registered and uploaded whole");
    QFile uploaded(m_run.dir() + QStringLiteral("/services/videos/%1/%2").arg(kRoom, videoName));
    QVERIFY(uploaded.open(QIODevice::ReadOnly));
    QVERIFY2(uploaded.readAll() == video, "the uploaded class video differs from the file");
}

void TestTwoClients::shutdown()
{
    // The desktop session ends: each client closes its windows in order and
    // leaves with 1.
    QCOMPARE(m_run.teacher()->terminate(), 1);
    QCOMPARE(m_run.student()->terminate(), 1);
    QVERIFY(m_run.endServices(SIGTERM));
    QCOMPARE(m_run.services().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_run.services().exitCode(), 0);
}

void TestTwoClients::noWarningLogged()
{
    // A normal lesson, start to end: nothing in either log is a warning or an
    // error, but for a request of the services that ran past its time limit
    // and was asked again, as the client does on a busy machine: that one is
    // shown, not flagged. Any other failure of the same requests is.
    static const QRegularExpression askedAgainAfterItsTime(
        QStringLiteral(R"(\[warning\].*getting (the uid mapping|tokens) failed: errcode 19, timeout by app; )"
                       R"(asking for \1 again)"));
    for (LessonClient *client : m_run.clients()) {
        QStringList flagged;
        for (const QString &line : client->logText().split(QLatin1Char('\n'))) {
            if (askedAgainAfterItsTime.match(line).hasMatch())
                qInfo().noquote() << client->role() << "asked again:" << line;
            else if (line.contains(QLatin1String("[warning]")) || line.contains(QLatin1String("[error]")))
                flagged << line;
        }
        QVERIFY2(flagged.isEmpty(), qPrintable(client->role() + QStringLiteral(" logged:\n") + flagged.join('\n')));
    }
}

QTEST_GUILESS_MAIN(TestTwoClients)
#include "tst_twoclients.moc"
