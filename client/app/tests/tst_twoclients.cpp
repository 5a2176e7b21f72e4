// A lesson as two people hold it on one machine: the local lesson services,
// and a teacher's and a student's OrbiClient, each on an X server of its
// own, driven only from outside with xdotool. Each step waits on evidence
// (the services' "/state", the clients' logs, screenshots); a failed step
// skips the ones after it and leaves the run's folders under the build tree.
#include "boundprocess.h"
#include "virtualscreen.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 90000;
const QString kRoom = QStringLiteral("R1001");
const QString kReadyDocument = QStringLiteral("D1001");
const QString kDocumentOwner = QStringLiteral("teacher01");
const QSize kScreen(1920, 1080);

// Where the classroom window puts things, as offsets in the window on a
// 1920-pixel-wide screen (sizes written for 1440 pixels, scaled by 4/3).
// Popups and the check-in card are centred in the window.
const QPoint kCardActionFromCentre(0, 112); // the card's own button
const QPoint kCardCloseFromCentre(173, -123);
const QPoint kEndClassFromCentre(69, 60); // the teacher's end-of-class confirmation
const QPoint kClassOverOkFromCentre(12, 76); // the student's class-over notice
const QPoint kCloseFromTopRight(-31, 15); // the title bar's close button
constexpr int kTitleBarHeight = 32;
const QSize kCameraWindow(1920 * 220 / 1600, 1920 * 660 / 6400);

// The pen's default colour, the test pattern's bars and the page's frame.
const QColor kFrameColour(59, 93, 161);
const QColor kOrangeButton(255, 140, 46);
const QColor kTeacherCardButton(70, 69, 255);
const QList<QColor> kBarColours {QColor(182, 180, 14), QColor(14, 181, 182), QColor(14, 181, 14),
                                 QColor(182, 14, 182), QColor(182, 14, 14),  QColor(14, 14, 182)};

bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
        && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Polls until the check holds or the time is up.
bool waitUntil(const std::function<bool()> &check, int timeoutMs = kWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(250);
    }
    return true;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The bounding box of the pixels near a colour inside an area of a picture.
QRect boxOf(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    QRect box;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (near(line[x], colour, tolerance))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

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

// One client: its staged folder, its X server, its process.
class LessonClient
{
public:
    LessonClient(const QString &role, const QString &dir)
        : m_role(role)
        , m_dir(dir)
        , m_screen(kScreen)
    { }

    QString role() const { return m_role; }
    QString dataDir() const { return m_dir + QStringLiteral("/data/TavroClient"); }
    BoundProcess &process() { return m_process; }

    bool start(QString *error)
    {
        if (!m_screen.start(error))
            return false;
        QDir(m_dir).mkpath(QStringLiteral("xdg-runtime"));
        QFile::setPermissions(m_dir + QStringLiteral("/xdg-runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = displayEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir + QStringLiteral("/xdg-config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir + QStringLiteral("/xdg-cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir + QStringLiteral("/xdg-runtime"));
        // No desktop bus: the keep-awake requests find no service.
        const QString noBus = QStringLiteral("unix:path=") + m_dir + QStringLiteral("/xdg-runtime/no-bus");
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
        // Chromium refuses to run as root inside its sandbox.
        if (geteuid() == 0)
            environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(m_dir + QStringLiteral("/client.out"));
        m_process.setStandardErrorFile(m_dir + QStringLiteral("/client.out"), QIODevice::Append);
        m_process.start(m_dir + QStringLiteral("/OrbiClient"), QStringList());
        if (!m_process.waitForStarted(20000)) {
            *error = m_role + QStringLiteral(" client did not start: ") + m_process.errorString();
            return false;
        }
        return true;
    }

    // Every line the client has logged so far.
    QString logText() const
    {
        QString text;
        QDirIterator files(dataDir() + QStringLiteral("/logs"), {QStringLiteral("*.log")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            text += readText(files.next());
        return text;
    }

    bool waitForLog(const QString &text, int timeoutMs = kWaitMs) const
    {
        return waitUntil([&] { return logText().contains(text); }, timeoutMs);
    }

    bool xdotool(const QStringList &arguments, QString *output = nullptr)
    {
        QProcess tool;
        tool.setProcessEnvironment(displayEnvironment());
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return false;
        if (output)
            *output = QString::fromUtf8(tool.readAllStandardOutput());
        return true;
    }

    // The client's largest shown window and where it is; no window manager
    // runs, so nothing but the client moves it.
    bool window(QString *id, QRect *geometry)
    {
        QString ids;
        if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                      QString::number(m_process.processId())},
                     &ids))
            return false;
        QRect best;
        for (const QString &candidate : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QString shell;
            if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), candidate}, &shell))
                continue;
            QHash<QString, int> values;
            for (const QString &line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
            const QRect rect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                             values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
            if (rect.width() * rect.height() > best.width() * best.height()) {
                best = rect;
                *id = candidate;
            }
        }
        *geometry = best;
        return best.isValid();
    }

    // Where that window is; invalid when none shows.
    QRect windowRect()
    {
        QString id;
        QRect geometry;
        return window(&id, &geometry) ? geometry : QRect();
    }

    bool focusAndKey(const QString &key)
    {
        QString id;
        QRect geometry;
        return window(&id, &geometry) && xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id})
            && xdotool({QStringLiteral("key"), key});
    }

    bool click(const QPoint &at)
    {
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    }

    // Presses at the first point, moves through the others, releases.
    bool drag(const QList<QPoint> &points)
    {
        QStringList arguments {QStringLiteral("mousemove"), QString::number(points.first().x()),
                               QString::number(points.first().y()), QStringLiteral("mousedown"), QStringLiteral("1")};
        for (const QPoint &point : points.mid(1))
            arguments << QStringLiteral("mousemove") << QString::number(point.x()) << QString::number(point.y())
                      << QStringLiteral("sleep") << QStringLiteral("0.05");
        arguments << QStringLiteral("mouseup") << QStringLiteral("1");
        return xdotool(arguments);
    }

    // The whole screen through the screen-grab program.
    QImage screenshot(const QString &file)
    {
        QFile::remove(file);
        QProcess grab;
        grab.setProcessEnvironment(displayEnvironment());
        grab.start(QStringLiteral(SCREEN_GRAB), {file});
        if (!grab.waitForFinished(30000) || grab.exitCode() != 0)
            return QImage();
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    // Clicks once the screen shows the colour at that point (a button drawn
    // there), so that no click lands on what lies below before it shows.
    bool clickWhenShown(const QPoint &at, const QColor &colour) { return waitForShown(at, colour) && click(at); }
    bool waitForShown(const QPoint &at, const QColor &colour)
    {
        return waitUntil([&] {
            const QImage shot = screenshot(m_dir + QStringLiteral("/poll.png"));
            return boxOf(shot, QRect(at - QPoint(6, 6), QSize(13, 13)), colour, 25).isValid();
        });
    }

    // Ends the client as the desktop session would; its exit code.
    int terminate()
    {
        if (m_process.state() == QProcess::NotRunning)
            return -1;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(kWaitMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QProcessEnvironment displayEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_screen.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir + QStringLiteral("/xdg-runtime"));
        return environment;
    }

    QString m_role;
    QString m_dir;
    VirtualScreen m_screen;
    BoundProcess m_process;
};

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
    void classOver();
    void shutdown();

private:
    QJsonObject state();
    QByteArray fetch(const QString &path);
    QString screenshotPath(const QString &role, const QString &step) const;
    // The page's frame in a screenshot of a client's window.
    QRect pageFrame(const QImage &shot, const QRect &window) const;
    quint32 uidOf(LessonClient &client) const;

    QString m_runDir;
    QString m_failedStep;
    BoundProcess m_services;
    QString m_http;
    std::unique_ptr<LessonClient> m_teacher;
    std::unique_ptr<LessonClient> m_student;
    QNetworkAccessManager m_network;
    // Set by the stroke step: where the teacher drew and what the services hold.
    QList<QPoint> m_strokeInput;
    // Each client's lobby window, by role.
    QHash<QString, QString> m_lobbyWindows;
    QJsonObject m_strokeRecord;
};

void TestTwoClients::initTestCase()
{
    m_runDir = QStringLiteral(ORBI_TWO_CLIENTS_DIR);
    QDir(m_runDir).removeRecursively();
    QVERIFY(QDir().mkpath(m_runDir + QStringLiteral("/services")));
    QVERIFY(QDir().mkpath(QStringLiteral(ORBI_SCREENSHOT_DIR)));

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

    QStringList arguments {QStringLiteral("--data"),           m_runDir + QStringLiteral("/services"),
                           QStringLiteral("--client-program"), QStringLiteral(ORBI_CLIENT),
                           QStringLiteral("--page-package"),   QStringLiteral(ORBI_PAGE_PACKAGE)};
    for (const QString &role : {QStringLiteral("teacher"), QStringLiteral("student")})
        arguments << QStringLiteral("--stage-client") << m_runDir + QLatin1Char('/') + role + QLatin1Char(':') + role;
    // Both show the test pattern and speak with the tone, so the two never
    // contend for one device; five frames a second keep the run in two cores.
    for (const QString &setting : {QStringLiteral("Rtc/maxFps=5"), QStringLiteral("Rtc/camera=testpattern"),
                                   QStringLiteral("Rtc/microphone=tone")})
        arguments << QStringLiteral("--client-setting") << setting;
    m_services.setStandardErrorFile(m_runDir + QStringLiteral("/services/stderr.txt"));
    m_services.start(QStringLiteral(LESSON_SERVICES), arguments);
    QVERIFY2(m_services.waitForStarted(20000), qPrintable(m_services.errorString()));
    QByteArray ready;
    QVERIFY2(waitUntil([&] {
                 m_services.waitForReadyRead(100);
                 ready += m_services.readAllStandardOutput();
                 return ready.contains('\n') || m_services.state() == QProcess::NotRunning;
             }),
             "the services printed no ready line");
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^lesson-services ready http=(\\S+) ws=\\S+"))
              .match(QString::fromUtf8(ready));
    QVERIFY2(match.hasMatch(),
             qPrintable(QStringLiteral("services: ") + QString::fromUtf8(ready)
                        + readText(m_runDir + QStringLiteral("/services/stderr.txt"))));
    m_http = match.captured(1);

    m_teacher = std::make_unique<LessonClient>(QStringLiteral("teacher"), m_runDir + QStringLiteral("/teacher"));
    m_student = std::make_unique<LessonClient>(QStringLiteral("student"), m_runDir + QStringLiteral("/student"));
    QString error;
    QVERIFY2(m_teacher->start(&error), qPrintable(error));
    QVERIFY2(m_student->start(&error), qPrintable(error));
}

void TestTwoClients::init()
{
    if (!m_failedStep.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the step \"%1\" failed before").arg(m_failedStep)));
}

void TestTwoClients::cleanup()
{
    if (!QTest::currentTestFailed() || !m_failedStep.isEmpty())
        return;
    m_failedStep = QString::fromLatin1(QTest::currentTestFunction());
    // What each screen showed when the step gave up.
    for (LessonClient *client : {m_teacher.get(), m_student.get()})
        client->screenshot(screenshotPath(client->role(), m_failedStep + QStringLiteral("_failed")));
}

void TestTwoClients::cleanupTestCase()
{
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
        if (client && client->process().state() != QProcess::NotRunning) {
            client->process().kill();
            client->process().waitForFinished(10000);
        }
    }
    m_teacher.reset();
    m_student.reset();
    if (m_services.state() != QProcess::NotRunning) {
        m_services.kill();
        m_services.waitForFinished(10000);
    }
    if (m_failedStep.isEmpty() && !QTest::currentTestFailed())
        QDir(m_runDir).removeRecursively();
    else
        qWarning().noquote() << "the run's folders (services, teacher, student) are kept in" << m_runDir;
}

QByteArray TestTwoClients::fetch(const QString &path)
{
    QNetworkReply *reply = m_network.get(QNetworkRequest(QUrl(m_http + path)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body
        = reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->abort();
    reply->deleteLater();
    return body;
}

QJsonObject TestTwoClients::state()
{
    return QJsonDocument::fromJson(fetch(QStringLiteral("/state"))).object();
}

QString TestTwoClients::screenshotPath(const QString &role, const QString &step) const
{
    return QStringLiteral(ORBI_SCREENSHOT_DIR "/two_clients_%1_%2.png").arg(step, role);
}

QRect TestTwoClients::pageFrame(const QImage &shot, const QRect &window) const
{
    return boxOf(shot, window, kFrameColour, 20);
}

quint32 TestTwoClients::uidOf(LessonClient &client) const
{
    return QRegularExpression(QStringLiteral("callback server UUID: (\\d+)"))
        .match(client.logText())
        .captured(1)
        .toUInt();
}

void TestTwoClients::entry()
{
    // The page logs each client in and asks for the lesson; the device check
    // comes first and takes Return for its OK.
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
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
    QVERIFY2(
        waitUntil([&] { return state().value(QStringLiteral("classStatus")).toObject().value(kRoom).toInt() == 1; }),
        "the services never saw the class start");
    for (LessonClient *client : {m_teacher.get(), m_student.get()})
        QVERIFY2(
            client->waitForLog(QStringLiteral("#request class status response succeeded, status: 1,")),
            qPrintable(client->role() + QStringLiteral(": no class status reply with status 1, so no clock runs")));
    // The teacher's room opens on its saved document, the student follows.
    QVERIFY(m_teacher->waitForLog(QStringLiteral("#set active document: fileId=%1,page = 0.").arg(kReadyDocument)));
    QVERIFY(m_student->waitForLog(QStringLiteral("#show active doc fileid = %1,page = 0,").arg(kReadyDocument)));
}

void TestTwoClients::checkIn()
{
    // The check-in card is up on both sides once the class runs.
    const QRect teacherWindow = m_teacher->windowRect();
    const QRect studentWindow = m_student->windowRect();
    QVERIFY(teacherWindow.isValid() && studentWindow.isValid());
    const auto studentCheckIns = [&] {
        int count = 0;
        for (const QJsonValue &entry : state().value(QStringLiteral("checkIns")).toArray())
            count += entry.toObject().value(QStringLiteral("loginName")).toString() == QLatin1String("student01");
        return count;
    };
    QVERIFY2(m_student->clickWhenShown(studentWindow.center() + kCardActionFromCentre, kOrangeButton),
             "the student's check-in card never showed");
    QVERIFY2(waitUntil([&] { return studentCheckIns() > 0; }),
             "the student's check-in reached the services as no pushCard");
    // The card thanks the student once the reply is in; its button takes it away.
    QVERIFY(m_student->waitForLog(QStringLiteral("#pushCard Success")));
    QVERIFY(m_student->clickWhenShown(studentWindow.center() + kCardActionFromCentre, kOrangeButton));
    QCOMPARE(studentCheckIns(), 1);
    // The teacher's card goes with its close button.
    QVERIFY2(m_teacher->clickWhenShown(teacherWindow.center() + kCardActionFromCentre, kTeacherCardButton),
             "the teacher's check-in card never showed");
    QVERIFY(m_teacher->click(teacherWindow.center() + kCardCloseFromCentre));
}

void TestTwoClients::firstPage()
{
    const QImage page
        = QImage::fromData(fetch(QStringLiteral("/doc/docImages/%1/%2/1.jpg").arg(kDocumentOwner, kReadyDocument)));
    QVERIFY2(!page.isNull(), "the services served no picture of page 1");
    const QImage pageInside = pageMiddle(page, boxOf(page, page.rect(), kFrameColour, 20));
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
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
    const quint32 teacherUid = uidOf(*m_teacher);
    const quint32 studentUid = uidOf(*m_student);
    QVERIFY(teacherUid && studentUid);
    QVERIFY2(waitUntil([&] {
                 const QJsonObject frames
                     = state().value(QStringLiteral("media")).toObject().value(QStringLiteral("frames")).toObject();
                 return frames.value(QString::number(teacherUid)).toObject().value(QStringLiteral("video")).toInt() > 10
                     && frames.value(QString::number(studentUid)).toObject().value(QStringLiteral("video")).toInt()
                     > 10;
             }),
             "the services relayed no video from one of the two");
    // The teacher's own camera is on top, the student's below; the student
    // sees the same order.
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
        const QRect window = client->windowRect();
        QVERIFY(window.isValid());
        const int row = client == m_teacher.get() ? 1 : 0;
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
    const quint32 teacherUid = uidOf(*m_teacher);
    const quint32 studentUid = uidOf(*m_student);
    QVERIFY2(waitUntil([&] {
                 const QJsonObject frames
                     = state().value(QStringLiteral("media")).toObject().value(QStringLiteral("frames")).toObject();
                 return frames.value(QString::number(teacherUid)).toObject().value(QStringLiteral("audio")).toInt() > 10
                     && frames.value(QString::number(studentUid)).toObject().value(QStringLiteral("audio")).toInt()
                     > 10;
             }),
             "the services relayed no audio from one of the two");
    for (LessonClient *client : {m_teacher.get(), m_student.get()})
        QVERIFY2(client->logText().contains(QStringLiteral("#getRecordingDevice:tone")),
                 qPrintable(client->role() + QStringLiteral(" does not speak through the tone microphone")));
    QVERIFY2(m_teacher->waitForLog(QStringLiteral("#onFirstRemoteAudioFrame:%1").arg(studentUid)),
             "the teacher heard nothing from the student");
    QVERIFY2(m_student->waitForLog(QStringLiteral("#onFirstRemoteAudioFrame:%1").arg(teacherUid)),
             "the student heard nothing from the teacher");
}

void TestTwoClients::stroke()
{
    const QRect teacherWindow = m_teacher->windowRect();
    const QRect studentWindow = m_student->windowRect();
    QVERIFY(teacherWindow.isValid() && studentWindow.isValid());
    const QImage teacherBefore
        = m_teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("before_stroke")));
    const QImage studentBefore
        = m_student->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("before_stroke")));
    const QRect teacherFrame = pageFrame(teacherBefore, teacherWindow);
    const QRect studentFrame = pageFrame(studentBefore, studentWindow);
    QVERIFY(teacherFrame.width() > 200 && studentFrame.width() > 200);

    // A line down across the middle of the page.
    const QPoint from = teacherFrame.center() - QPoint(160, 60);
    for (int i = 0; i <= 16; ++i)
        m_strokeInput << from + QPoint(i * 20, i * 7);
    QVERIFY(m_teacher->drag(m_strokeInput));

    // The board service holds one record for the page, with its points.
    const QString boardFile = m_runDir + QStringLiteral("/services/boards/%1/0-%2.json").arg(kRoom, kReadyDocument);
    QVERIFY2(waitUntil([&] {
                 const QJsonArray shapes
                     = QJsonDocument::fromJson(readText(boardFile).toUtf8()).object().value("0").toArray();
                 if (shapes.size() != 1)
                     return false;
                 const QJsonObject shape = shapes.first().toObject();
                 m_strokeRecord
                     = QJsonDocument::fromJson(shape.value(shape.keys().value(0)).toString().toUtf8()).object();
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
    const auto inkedPoints = [&](const QImage &shot) {
        int inked = 0;
        for (const QJsonValue &point : points)
            inked += boxOf(shot, QRect(onStudent(point) - QPoint(4, 4), QSize(9, 9)), colour, 40).isValid();
        return inked;
    };
    QCOMPARE(inkedPoints(studentBefore), 0);
    QImage studentAfter;
    QVERIFY2(waitUntil([&] {
                 studentAfter
                     = m_student->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("stroke")));
                 return inkedPoints(studentAfter) * 10 >= points.size() * 9;
             }),
             qPrintable(QStringLiteral("the student's board shows %1 of the stroke's %2 points")
                            .arg(inkedPoints(studentAfter))
                            .arg(points.size())));
    QVERIFY(!m_teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("stroke"))).isNull());
}

void TestTwoClients::pageTurn()
{
    QVERIFY(m_teacher->focusAndKey(QStringLiteral("Right")));
    const QString currentFile = m_teacher->dataDir()
        + QStringLiteral("/User/teacher01@orbi.example/%1/document/files/currentFile.json").arg(kRoom);
    QVERIFY2(waitUntil([&] {
                 return QJsonDocument::fromJson(readText(currentFile).toUtf8()).object().value("currentPage").toInt()
                     == 1;
             }),
             qPrintable(QStringLiteral("the teacher's saved page is not page 2: ") + readText(currentFile)));

    const QImage page
        = QImage::fromData(fetch(QStringLiteral("/doc/docImages/%1/%2/2.jpg").arg(kDocumentOwner, kReadyDocument)));
    QVERIFY2(!page.isNull(), "the services served no picture of page 2");
    const QImage pageInside = pageMiddle(page, boxOf(page, page.rect(), kFrameColour, 20));
    QHash<QString, QImage> shown;
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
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

void TestTwoClients::classOver()
{
    // The recorder never runs in this build: a class video of the room
    // stands in for it, and an earlier run's log folder for the logs the
    // lesson's end uploads.
    QByteArray video(150 * 1024, Qt::Uninitialized);
    for (int i = 0; i < video.size(); ++i)
        video[i] = char((i * 131 + i / 1024) & 0xff);
    const QString videoName = kRoom + QStringLiteral("@20261213_100000.flv");
    QVERIFY(QDir().mkpath(m_teacher->dataDir() + QStringLiteral("/video/student")));
    {
        QFile file(m_teacher->dataDir() + QStringLiteral("/video/student/") + videoName);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(video) == video.size());
    }
    QHash<QString, QString> earlierLogs;
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
        const QString name = QStringLiteral("20261212_090000-02FC00000001-%1").arg(client->role());
        const QString folder = client->dataDir() + QStringLiteral("/logs/earlier-run");
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".log"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("an earlier run\n") > 0);
        earlierLogs.insert(client->role(), name);
    }

    const QRect teacherWindow = m_teacher->windowRect();
    const QRect studentWindow = m_student->windowRect();
    QVERIFY(teacherWindow.isValid() && studentWindow.isValid());
    QVERIFY(m_teacher->click(teacherWindow.topRight() + kCloseFromTopRight));
    QVERIFY2(m_teacher->waitForShown(teacherWindow.center() + kEndClassFromCentre, kOrangeButton),
             "the teacher's close button showed no end-of-class question");
    m_teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("ending")));
    QVERIFY(m_teacher->click(teacherWindow.center() + kEndClassFromCentre));
    QVERIFY2(
        waitUntil([&] { return state().value(QStringLiteral("classStatus")).toObject().value(kRoom).toInt() == 2; }),
        "\"确认下课\" did not end the class at the services");
    QVERIFY2(m_student->waitForLog(QStringLiteral("#Access ClassStop")), "the student was not told the class is over");
    QVERIFY2(m_student->waitForShown(studentWindow.center() + kClassOverOkFromCentre, kOrangeButton),
             "the student's class-over notice never showed");
    m_student->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("over")));
    QVERIFY(m_student->click(studentWindow.center() + kClassOverOkFromCentre));
    QVERIFY2(m_student->waitForLog(QStringLiteral("#Destroy mainwindow.")),
             "the student's window did not close on the class-over notice's OK");
    QVERIFY(m_teacher->waitForLog(QStringLiteral("#Destroy mainwindow.")));
    for (LessonClient *client : {m_teacher.get(), m_student.get()}) {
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
                 const QJsonArray logs = state().value(QStringLiteral("logs")).toArray();
                 int found = 0;
                 for (const QString &name : earlierLogs)
                     for (const QJsonValue &entry : logs)
                         found += entry.toObject().value(QStringLiteral("name")).toString().startsWith(name);
                 return found == earlierLogs.size();
             }),
             "the services hold no log upload from one of the clients");
    QVERIFY2(waitUntil([&] {
                 for (const QJsonValue &entry : state().value(QStringLiteral("courseVideos")).toArray()) {
                     const QJsonObject record = entry.toObject();
                     if (record.value(QStringLiteral("key")).toString() == kRoom + QLatin1Char('/') + videoName)
                         return record.value(QStringLiteral("registered")).toBool()
                             && record.value(QStringLiteral("held")).toInt() == video.size();
                 }
                 return false;
             }),
             "the class video was not registered and uploaded whole");
    QFile uploaded(m_runDir + QStringLiteral("/services/videos/%1/%2").arg(kRoom, videoName));
    QVERIFY(uploaded.open(QIODevice::ReadOnly));
    QVERIFY2(uploaded.readAll() == video, "the uploaded class video differs from the file");
}

void TestTwoClients::shutdown()
{
    // The desktop session ends: each client closes its windows in order and
    // leaves with 1.
    QCOMPARE(m_teacher->terminate(), 1);
    QCOMPARE(m_student->terminate(), 1);
    ::kill(pid_t(m_services.processId()), SIGTERM);
    QVERIFY(m_services.waitForFinished(20000));
    QCOMPARE(m_services.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_services.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestTwoClients)
#include "tst_twoclients.moc"
