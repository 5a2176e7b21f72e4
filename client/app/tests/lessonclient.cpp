/*
 * Plays a lesson with real processes: the services and, for the teacher and the student, a client
 * on a display of its own. LessonRun makes the run folder, starts the services, which stage the
 * client folders in it, and then starts the clients from there. LessonClient acts on its window
 * through xdotool and learns the outcome from the client's log and from pictures of the screen,
 * while LessonRun also asks the services for their state over HTTP. Steps report failure by a
 * false return, many with a reason in an error string. InClassTest ties this to Qt Test, where one
 * run serves the whole test case and its folder is kept if a test failed.
 */
#include "lessonclient.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

// Compares channel by channel, both limits included, and leaves alpha out: with a tolerance of 25,
// a wanted red of 200 accepts 175 to 225. One channel outside its range is enough to refuse the
// pixel.
bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
        && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Polls until the check holds or the time is up.
bool waitUntil(const std::function<bool()> &check, int timeoutMs)
{
    // The check runs before the deadline is looked at, so even a timeout of 0 gives it one try,
    // and a change during the last pause is still seen. A slow check can overrun the time, as
    // nothing interrupts it.
    QDeadlineTimer deadline(timeoutMs);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        // qWait keeps the event loop turning, so sockets, timers and process states go on being
        // served between two checks.
        QTest::qWait(250);
    }
    return true;
}

// A file that cannot be opened reads as empty text, so callers polling for a file that is not
// there yet need no case of their own.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The bounding box of the pixels near a colour inside an area of a picture.
QRect boxOf(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    // Starts as a null rectangle, which a union ignores, so the first matching pixel becomes the
    // box. If nothing matches, or the picture is null, the result stays null and its isValid() is
    // false, which callers use as "not found".
    QRect box;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        // Reading the line as QRgb needs a picture with 32 bits a pixel; screenshot() converts to
        // RGB32 for this.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (near(line[x], colour, tolerance))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Returns whatever has come when a newline is in it, the process has ended or the time is up. The
// result may thus be empty, a part of a line or more than one line, and the caller has to check
// its text.
QByteArray readLine(BoundProcess &process, int timeoutMs)
{
    QByteArray read;
    waitUntil(
        [&] {
            // The short wait lets QProcess take in new output and notice an end. Reading comes
            // before the state is tested, so the last words of a process that has just ended are
            // still collected.
            process.waitForReadyRead(100);
            read += process.readAllStandardOutput();
            return read.contains('\n') || process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return read;
}

QString makeRunFolder(const QString &name, QString *error)
{
    if (!QDir().mkpath(QStringLiteral(ORBI_RUN_DIR))) {
        *error = QStringLiteral("cannot make the folder of the runs ") + QStringLiteral(ORBI_RUN_DIR);
        return QString();
    }
    // The X's are replaced by characters that make the name unique, so runs of the same name do
    // not share a folder.
    QTemporaryDir folder(QStringLiteral(ORBI_RUN_DIR "/") + name + QStringLiteral("-XXXXXX"));
    if (!folder.isValid()) {
        *error = QStringLiteral("cannot make a run folder in " ORBI_RUN_DIR ": ") + folder.errorString();
        return QString();
    }
    // Removed by the run's end, or kept for a failure.
    folder.setAutoRemove(false);
    return folder.path();
}

// Returns true once the services have printed their ready line, whose HTTP address goes to *http.
// The folder runDir/services must exist by then, as the error output is written there. With no
// roles, no client folder is staged.
bool startLessonServices(BoundProcess &services, const QString &runDir, const QStringList &roles, QString *http,
                         QString *error, const QStringList &extraArguments)
{
    QStringList arguments {QStringLiteral("--data"),           runDir + QStringLiteral("/services"),
                           QStringLiteral("--client-program"), QStringLiteral(ORBI_CLIENT),
                           QStringLiteral("--page-package"),   QStringLiteral(ORBI_PAGE_PACKAGE)};
    // Each value pairs a folder with a role: for "teacher" it is the run folder followed by
    // "/teacher:teacher". The clients are later started from these same folders.
    for (const QString &role : roles)
        arguments << QStringLiteral("--stage-client") << runDir + QLatin1Char('/') + role + QLatin1Char(':') + role;
    for (const QString &setting : {QStringLiteral("Rtc/maxFps=5"), QStringLiteral("Rtc/camera=testpattern"),
                                   QStringLiteral("Rtc/microphone=tone")})
        arguments << QStringLiteral("--client-setting") << setting;
    arguments << extraArguments;
    // Appending keeps the error output of an earlier start when the services are started a second
    // time in the same run.
    services.setStandardErrorFile(runDir + QStringLiteral("/services/stderr.txt"), QIODevice::Append);
    services.start(QStringLiteral(LESSON_SERVICES), arguments);
    if (!services.waitForStarted(20000)) {
        *error = services.errorString();
        return false;
    }
    const QByteArray ready = readLine(services);
    // The pattern is bound to the start of the output, so the ready line has to be the first thing
    // printed. If the services end early or stay silent, nothing matches and their error output
    // goes into the message.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^lesson-services ready http=(\\S+) ws=\\S+"))
              .match(QString::fromUtf8(ready));
    if (!match.hasMatch()) {
        *error = QStringLiteral("services: ") + QString::fromUtf8(ready)
            + readText(runDir + QStringLiteral("/services/stderr.txt"));
        return false;
    }
    *http = match.captured(1);
    return true;
}

// Kills the clients first and the services last, so no client sees the services vanish during the
// clean-up. Null clients are passed over, since a run may fail before they are made.
void stopLesson(BoundProcess &services, const QList<LessonClient *> &clients)
{
    QList<BoundProcess *> processes;
    for (LessonClient *client : clients) {
        if (client)
            processes << &client->process();
    }
    processes << &services;
    for (BoundProcess *process : processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Waiting after the kill lets the process be gone before its owner is destroyed or its
            // folder removed.
            process->waitForFinished(10000);
        }
    }
}

// Takes pointers to the owning pointers because it also empties them. The order matters: processes
// are stopped, then the client objects destroyed, then the folder removed, so that nothing still
// writes into it.
void endLessonRun(BoundProcess &services, const QList<std::unique_ptr<LessonClient> *> &clients, const QString &runDir,
                  bool failed)
{
    QList<LessonClient *> running;
    for (std::unique_ptr<LessonClient> *client : clients)
        running << client->get();
    stopLesson(services, running);
    for (std::unique_ptr<LessonClient> *client : clients)
        client->reset();
    if (runDir.isEmpty())
        return; // never made
    if (!failed)
        QDir(runDir).removeRecursively();
    else
        qWarning().noquote() << "the run's folders are kept in" << runDir;
}

// Spins a local event loop until the reply is finished or 20 seconds have passed, which makes the
// request look synchronous. A failure, a timeout and an empty body all return an empty array.
QByteArray fetch(QNetworkAccessManager &network, const QString &url)
{
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // With the loop as its context, the timer is dropped when the loop goes out of scope and
    // cannot fire into a dead object.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    // The body has to be read before abort(), which closes the reply.
    const QByteArray body
        = reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->abort();
    reply->deleteLater();
    return body;
}

LessonClient::LessonClient(const QString &role, const QString &dir, const QSize &screen)
    : m_role(role)
    , m_dir(dir)
    , m_log(dataDir())
    , m_screen(screen)
{ }

// Can be called again after the client has ended: a display that is already up is kept, and the
// same folders are used. True means that the process runs, not that a window is open yet.
bool LessonClient::start(QString *error)
{
    if (m_screen.display().isEmpty() && !m_screen.start(error))
        return false;
    if (!m_runtimeDir.isValid()) {
        *error = m_role + QStringLiteral(" has no runtime folder: ") + m_runtimeDir.errorString();
        return false;
    }
    QProcessEnvironment environment = displayEnvironment();
    // Data, settings and cache go below the client's own folder, so the two clients of a run share
    // none of them with each other or with the user's account.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir + QStringLiteral("/xdg-config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir + QStringLiteral("/xdg-cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    // No desktop bus: the keep-awake requests find no service.
    const QString noBus = QStringLiteral("unix:path=") + m_runtimeDir.path() + QStringLiteral("/no-bus");
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
    // Chromium refuses to run as root inside its sandbox.
    if (geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setStandardOutputFile(outputFile());
    m_process.setStandardErrorFile(outputFile(), QIODevice::Append);
    m_process.start(m_dir + QStringLiteral("/OrbiClient"), QStringList());
    if (!m_process.waitForStarted(20000)) {
        *error = m_role + QStringLiteral(" client did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

// Taken from the first matching line of the log. Until that line is written the capture is empty
// and the result is 0, so callers should treat 0 as "not known yet".
quint32 LessonClient::rtcUid() const
{
    return QRegularExpression(QStringLiteral("callback server UUID: (\\d+)")).match(logText()).captured(1).toUInt();
}

QStringList LessonClient::crashDumps() const
{
    QStringList dumps;
    QDirIterator files(dataDir() + QStringLiteral("/logs"), {QStringLiteral("*.dmp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        dumps << files.next();
    return dumps;
}

// Runs the tool on this client's display and waits for it. A timeout, a crash and a non-zero exit
// code all give false, and *output is then left untouched.
bool LessonClient::xdotool(const QStringList &arguments, QString *output)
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

// Picks the visible window of the process with the largest area, so small dialogs and tool windows
// lose against the main one. If none has an area, *geometry becomes invalid and *id is not
// written.
bool LessonClient::window(QString *id, QRect *geometry)
{
    QString ids;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(m_process.processId())},
                 &ids))
        return false;
    QRect best;
    for (const QString &candidate : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString shell;
        // A window may close between the search and this question; it is then skipped rather than
        // failing the whole lookup.
        if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), candidate}, &shell))
            continue;
        QHash<QString, int> values;
        // The shell format has one NAME=value a line, so "WIDTH=1280" is stored as 1280 under
        // "WIDTH". Values that are not numbers become 0.
        for (const QString &line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        const QRect rect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                         values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        // The invalid starting rectangle has width and height 0, so the first window with an area
        // beats it. Of two equal areas the one listed first stays.
        if (rect.width() * rect.height() > best.width() * best.height()) {
            best = rect;
            *id = candidate;
        }
    }
    *geometry = best;
    return best.isValid();
}

QRect LessonClient::windowRect()
{
    QString id;
    QRect geometry;
    return window(&id, &geometry) ? geometry : QRect();
}

// The key goes to whatever holds the focus, so the window is focused first, and --sync waits until
// that has happened. The window is looked up on each call, as its id changes when another window
// becomes the largest.
bool LessonClient::focusAndKey(const QString &key)
{
    QString id;
    QRect geometry;
    return window(&id, &geometry) && xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id})
        && xdotool({QStringLiteral("key"), key});
}

// Takes screen coordinates, not window ones. Move and click go in one xdotool call, so no other
// call can move the pointer between them.
bool LessonClient::click(const QPoint &at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool LessonClient::hover(const QPoint &at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

// Leaves the button down at the last point, so a test can look at a drag in progress; release()
// ends it. The list must not be empty, as its first point is where the button goes down.
bool LessonClient::press(const QList<QPoint> &points)
{
    QStringList arguments {QStringLiteral("mousemove"), QString::number(points.first().x()),
                           QString::number(points.first().y()), QStringLiteral("mousedown"), QStringLiteral("1")};
    // The pause after each move spaces the pointer events out. A stroke of 11 points has ten moves
    // and so takes at least half a second.
    for (const QPoint &point : points.mid(1))
        arguments << QStringLiteral("mousemove") << QString::number(point.x()) << QString::number(point.y())
                  << QStringLiteral("sleep") << QStringLiteral("0.05");
    return xdotool(arguments);
}

bool LessonClient::release()
{
    return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

bool LessonClient::drag(const QList<QPoint> &points)
{
    return press(points) && release();
}

// Returns a null picture on failure. In the searches of boxOf() that counts as "nothing found", so
// pollers simply try again.
QImage LessonClient::screenshot(const QString &file)
{
    // Without this, an earlier picture under the same name could pass for the new one if the grab
    // wrote nothing.
    QFile::remove(file);
    QProcess grab;
    grab.setProcessEnvironment(displayEnvironment());
    grab.start(QStringLiteral(SCREEN_GRAB), {file});
    if (!grab.waitForFinished(30000) || grab.exitCode() != 0)
        return QImage();
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

bool LessonClient::waitForShown(const QPoint &at, const QColor &colour)
{
    return waitUntil([&] { return shows(at, colour); });
}

// Looks in a square of 13 by 13 pixels centred on the point, from 6 before it to 6 after it; a
// single pixel within 25 of the colour is enough. The picture file is overwritten by each poll.
bool LessonClient::shows(const QPoint &at, const QColor &colour)
{
    const QImage shot = screenshot(m_dir + QStringLiteral("/poll.png"));
    return boxOf(shot, QRect(at - QPoint(6, 6), QSize(13, 13)), colour, 25).isValid();
}

// False also when the client was not running, so a test that means to kill a live client notices
// that it had already gone.
bool LessonClient::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return false;
    m_process.kill();
    return m_process.waitForFinished(20000);
}

// Gives the exit code of an orderly end. Not running, too slow and ended by a signal all give -1,
// and a client that was too slow is left running.
int LessonClient::terminate(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

// Shared by the client, xdotool and the screen grabber, so the tools act on the very display the
// client is on. The platform is fixed to xcb because that display is an X one and xdotool needs X
// windows.
QProcessEnvironment LessonClient::displayEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_screen.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    return environment;
}

// Return is sent again on each round until the log tells of the class, since a key sent before the
// dialog takes input may be lost. A failed lookup of the window counts as "not yet".
bool LessonClient::enterClass()
{
    // The class window may take its time to open on a busy machine, logging
    // on as it does.
    return waitForLog(QStringLiteral("#AVSettingWidget show.")) && waitWhileLogging([&] {
               return focusAndKey(QStringLiteral("Return"))
                   && logText().contains(QStringLiteral("#Enter mainWindow by setting dialog."));
           });
}

bool LessonClient::waitForEnd()
{
    return waitWhileLogging([&] { return m_process.state() == QProcess::NotRunning; });
}

QColor LessonClient::checkInButtonColour() const
{
    return m_role == QLatin1String("teacher") ? kTeacherCheckInButton : kStudentCheckInButton;
}

// Gives the place of the card's button on the screen, or a null point if it never showed.
QPoint LessonClient::waitForCheckInCard()
{
    const QColor button = checkInButtonColour();
    // The window is looked up anew each time: on a busy machine it may not
    // have its final place yet when the class is entered. The card comes
    // once the services have answered two questions, which a busy machine
    // may make take long: the wait lasts while the client goes its way.
    QPoint at;
    // The point is captured by reference, so what is returned belongs to the round in which the
    // button was seen.
    const bool shown = waitWhileLogging([&] {
        const QRect window = windowRect();
        at = window.center() + kCheckInCardActionFromCentre;
        return window.isValid() && shows(at, button);
    });
    return shown ? at : QPoint();
}

bool LessonClient::closeCheckInCard(QString *error)
{
    const QPoint action = waitForCheckInCard();
    if (action.isNull()) {
        *error = m_role + QStringLiteral(": its check-in card never showed");
        return false;
    }
    // Taking the button's offset away gives back the window's centre, from which the closing cross
    // is then measured. This uses the window position at which the card was seen, without a second
    // lookup.
    const QPoint close = action - kCheckInCardActionFromCentre + kCheckInCardCloseFromCentre;
    const QColor button = checkInButtonColour();
    // The client says when the card has gone; the screen cannot tell it
    // from a card that a mask laid over the class meanwhile hides. A click
    // the card did not take (a mask took it, say) is made again once the
    // card shows again, never sooner than a few seconds after the one
    // before, so that no second click lands on the page of a card that
    // closes slowly.
    constexpr int kClicks = 5;
    constexpr int kClickAnswerMs = 15000;
    // Lines are counted, not just looked for, because the log may already tell of an earlier card:
    // with one such line before the click, the card has gone when there are two.
    const int goneBefore = logText().count(kCheckInCardGone);
    const auto gone = [&] {
        return logText().count(kCheckInCardGone) > goneBefore;
    };
    for (int attempt = 0; attempt < kClicks; ++attempt) {
        if (!click(close)) {
            *error = m_role + QStringLiteral(": cannot click its check-in card");
            return false;
        }
        if (waitUntil(gone, kClickAnswerMs))
            return true;
        // Ends either when the card has gone after all or when it shows again and may be clicked
        // once more; the test below tells the two apart. If neither happens, further clicks are
        // pointless.
        if (!waitWhileLogging([&] { return gone() || shows(action, button); }))
            break;
        if (gone())
            return true;
    }
    *error = m_role + QStringLiteral(": its check-in card did not go");
    return false;
}

// *shot is filled even when the answer is false, so that a caller can examine what was there
// instead.
bool LessonClient::showsThePage(const QString &shotFile, QImage *shot)
{
    const QRect window = windowRect();
    const QImage taken = screenshot(shotFile);
    if (shot)
        *shot = taken;
    // Unless the reconnect mask darkens it, the frame runs right of the cameras.
    const QRect besideCameras = window.adjusted(window.width() / 4, 0, 0, 0);
    // For a window 1200 pixels wide the search covers the right 900, and the coloured box must be
    // wider than 400. A few stray pixels close together therefore do not pass for the page's
    // frame.
    return window.isValid() && boxOf(taken, besideCameras, kPageFrameColour, 20).width() > window.width() / 3;
}

QRect pageFrame(const QImage &shot, const QRect &window)
{
    // The two camera windows cover the page's top-left corner, and their
    // moving bars, scaled, blend into colours near the frame's now and then:
    // the frame is looked for beside them and below them only.
    const int camerasBottom = window.top() + kTitleBarHeight + 2 * kCameraWindow.height();
    const QRect besideCameras(window.left() + kCameraWindow.width(), window.top(),
                              window.width() - kCameraWindow.width(), window.height());
    // QRect's bottom() is the last row inside, hence the + 1: with a bottom of 799 and cameras
    // ending at 500, rows 500 to 799 make a height of 300.
    const QRect belowCameras(window.left(), camerasBottom, window.width(), window.bottom() - camerasBottom + 1);
    // If one area shows no frame its box is null and the union is simply the other one.
    return boxOf(shot, besideCameras, kPageFrameColour, 20) | boxOf(shot, belowCameras, kPageFrameColour, 20);
}

// Rebuilds a page as it would be loaded: the snapshot first, then the journal's changes in their
// order, so that later lines win. The result is sorted by shape id, as the map is, and not by the
// order of drawing.
QList<QJsonObject> savedBoardRecords(const QString &boardPath, int page)
{
    QMap<QString, QString> contents; // id -> record
    const QJsonArray snapshot = QJsonDocument::fromJson(readText(boardPath + QStringLiteral(".json")).toUtf8())
                                    .object()
                                    .value(QString::number(page))
                                    .toArray();
    // The page number is a key in text form, and each element under it is an object from shape ids
    // to records.
    for (const QJsonValue &shape : snapshot) {
        const QJsonObject byId = shape.toObject();
        for (auto it = byId.begin(); it != byId.end(); ++it)
            contents.insert(it.key(), it.value().toString());
    }
    for (const QString &line : readText(boardPath + QStringLiteral(".journal")).split(QLatin1Char('\n'))) {
        const QJsonObject change = QJsonDocument::fromJson(line.toUtf8()).object();
        // Blank and unreadable lines parse to an empty object, whose page falls back to -1, so
        // they drop out here with the changes of other pages.
        if (change.value(QStringLiteral("page")).toInt(-1) != page)
            continue;
        // Adding an id that is already there replaces its record. Within one line the addition
        // comes before the removals, so an id named in both ends up removed.
        if (change.contains(QStringLiteral("add")))
            contents.insert(change.value(QStringLiteral("add")).toString(),
                            change.value(QStringLiteral("content")).toString());
        for (const QJsonValue &removed : change.value(QStringLiteral("remove")).toArray())
            contents.remove(removed.toString());
    }
    QList<QJsonObject> records;
    // The records are kept as JSON text inside JSON strings, so they need a second parse.
    for (const QString &content : contents)
        records << QJsonDocument::fromJson(content.toUtf8()).object();
    return records;
}

// Reads the answer of LessonRun::state(). A room, file or page that is not in it gives an empty
// list, just like a page with no shapes.
QStringList storedShapeIds(const QJsonObject &state, const QString &roomId, const QString &fileId, int page)
{
    QStringList ids;
    for (const QJsonValue &file : state.value(QStringLiteral("boards")).toArray()) {
        const QJsonObject board = file.toObject();
        if (board.value(QStringLiteral("roomId")).toString() != roomId
            || board.value(QStringLiteral("fileId")).toString() != fileId)
            continue;
        for (const QJsonValue &id :
             board.value(QStringLiteral("pages")).toObject().value(QString::number(page)).toArray())
            ids << id.toString();
    }
    return ids;
}

// Counts the points near which the picture changed, so the ink's colour need not be known. Both
// pictures must come from the same client, as they are compared at the same shifted places.
bool showsStroke(const QImage &after, const QImage &before, const QList<QPoint> &stroke, const QPoint &shift,
                 int *inked)
{
    *inked = 0;
    for (const QPoint &point : stroke) {
        bool changed = false;
        for (int dy = -3; dy <= 3 && !changed; ++dy) {
            for (int dx = -3; dx <= 3 && !changed; ++dx) {
                // The search covers 7 by 7 pixels around the point, which allows for rounding and
                // thin lines. Places outside a picture count as unchanged, so a null picture
                // leaves the count at 0.
                const QPoint at = point + shift + QPoint(dx, dy);
                changed = after.valid(at) && before.valid(at) && !near(after.pixel(at), QColor(before.pixel(at)), 60);
            }
        }
        *inked += changed;
    }
    // Nine tenths in whole numbers: of 11 points, 10 pass (100 against 99) and 9 do not (90
    // against 99). An empty stroke passes.
    return *inked * 10 >= stroke.size() * 9;
}

// Gives parallel strokes of 11 points, each running 320 right and 40 down: the second one ends at
// from + (320, 80). Lying 40 apart, they stay well outside each other's search square in
// showsStroke().
QList<QList<QPoint>> strokesFrom(const QPoint &from, int count)
{
    QList<QList<QPoint>> strokes;
    for (int i = 0; i < count; ++i) {
        QList<QPoint> stroke;
        for (int step = 0; step <= 10; ++step)
            stroke << from + QPoint(step * 32, 40 * i + step * 4);
        strokes << stroke;
    }
    return strokes;
}

bool boardShows(LessonClient &client, LessonClient &drawer, const QList<QList<QPoint>> &strokes, const QImage &before,
                const QString &shotFile, QString *missing)
{
    // The strokes are in the drawer's screen coordinates. With the drawer's window at (100, 50)
    // and the client's at (140, 70) the shift is (40, 20); this supposes that both windows lay the
    // board out alike.
    const QPoint shift = client.windowRect().topLeft() - drawer.windowRect().topLeft();
    const QImage after = client.screenshot(shotFile);
    missing->clear();
    for (int i = 0; i < strokes.size(); ++i) {
        int inked = 0;
        if (!showsStroke(after, before, strokes[i], shift, &inked))
            *missing += QStringLiteral(" stroke %1 (%2 of %3 points)").arg(i + 1).arg(inked).arg(strokes[i].size());
    }
    return missing->isEmpty();
}

LessonRun::LessonRun() = default;

// Has to come before startServices(), which writes into the services folder made here. On failure
// m_dir may be empty, a case endLessonRun() allows for.
bool LessonRun::layOut(QString *error)
{
    m_dir = makeRunFolder(QStringLiteral("lesson"), error);
    if (m_dir.isEmpty())
        return false;
    if (!QDir().mkpath(m_dir + QStringLiteral("/services")) || !QDir().mkpath(QStringLiteral(ORBI_SCREENSHOT_DIR))) {
        *error = QStringLiteral("cannot make the folders of the run in ") + m_dir;
        return false;
    }
    return true;
}

bool LessonRun::startServices(QString *error, const QStringList &arguments)
{
    return startLessonServices(m_services, m_dir, {QStringLiteral("teacher"), QStringLiteral("student")}, &m_http,
                               error, arguments);
}

// The folder names match the ones the services were told to stage, so the services must be up
// before these clients are started. Clients from an earlier call are replaced.
void LessonRun::makeClients()
{
    m_teacher = std::make_unique<LessonClient>(QStringLiteral("teacher"), m_dir + QStringLiteral("/teacher"));
    m_student = std::make_unique<LessonClient>(QStringLiteral("student"), m_dir + QStringLiteral("/student"));
}

bool LessonRun::startClients(QString *error)
{
    makeClients();
    for (LessonClient *client : clients()) {
        if (!client->start(error))
            return false;
    }
    return true;
}

bool LessonRun::startInClass(QString *error, const QStringList &servicesArguments)
{
    if (!layOut(error) || !startServices(error, servicesArguments))
        return false;
    makeClients();
    // One client is in the class before the next is started, so a failure names the client it
    // belongs to.
    for (LessonClient *client : clients()) {
        if (!client->start(error))
            return false;
        if (!client->enterClass()) {
            *error = client->role() + QStringLiteral(": Return on the device check opened no class");
            return false;
        }
    }
    return true;
}

bool LessonRun::closeCheckInCards(QString *error, CardWait wait)
{
    for (LessonClient *client : clients()) {
        // Tests that need the signalling channel wait for its login first; otherwise a card could
        // be closed before the client has joined.
        if (wait == AfterSignallingLogin && !client->waitForLog(QStringLiteral("#agora Login Success signal."))) {
            *error = client->role() + QStringLiteral(": never joined the class");
            return false;
        }
        if (!client->closeCheckInCard(error))
            return false;
    }
    return true;
}

// Collects the arguments that let services started again listen where the running clients already
// look for them, with the same key. An empty list means that some part could not be read.
QStringList LessonRun::sameAddresses() const
{
    const QSettings settings(m_dir + QStringLiteral("/teacher/config/setting.ini"), QSettings::IniFormat);
    const QString wsHost = settings.value(QStringLiteral("WebSocket/host")).toString();
    const QString appKey = settings.value(QStringLiteral("Service/appKey")).toString();
    const int httpPort = QUrl(m_http).port();
    if (httpPort <= 0 || wsHost.isEmpty() || appKey.isEmpty())
        return {};
    // The port is what follows the first colon of the stored host: "host:8081" gives "8081".
    return {QStringLiteral("--http-port"),       QString::number(httpPort),   QStringLiteral("--ws-port"),
            wsHost.section(QLatin1Char(':'), 1), QStringLiteral("--app-key"), appKey};
}

// The caller chooses the signal, so the services can be made to end in order or at once. True says
// that they ended in time; their exit code is not looked at.
bool LessonRun::endServices(int signal)
{
    // No pid to signal: kill() would take it for the whole process group.
    if (m_services.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(m_services.processId()), signal);
    return m_services.waitForFinished(20000);
}

// No roles are passed, so the client folders are not staged anew under clients that may still be
// running. The HTTP address is read afresh from the new ready line.
bool LessonRun::startServicesAgain(const QStringList &arguments, QString *error)
{
    return startLessonServices(m_services, m_dir, {}, &m_http, error, arguments);
}

// Sends one command to the services' standard input. Whatever they have printed is in *answer, but
// success needs exactly the one line "ok" answer, so further output makes it false.
bool LessonRun::control(const QByteArray &line, QString *answer)
{
    m_services.write(line + '\n');
    const QByteArray read = readLine(m_services, 20000);
    *answer = QString::fromUtf8(read).trimmed();
    return read == "test-control ok\n";
}

// Brings about a class that the teacher ends while nobody can take the end. The addresses, the
// clock and the window's place are handed back for the steps after the services' return.
bool LessonRun::endClassWhileTheServicesAreAway(const QString &room, QStringList *sameAddresses,
                                                QElapsedTimer *sinceGone, QRect *classWindow, QString *error)
{
    const auto fail = [error](const QString &reason) {
        *error = reason;
        return false;
    };
    // The teacher's start was taken, and each window read the status that says so.
    if (!waitUntil([&] { return classStatus(room) == 1; }))
        return fail(QStringLiteral("the class never started"));
    for (LessonClient *client : clients()) {
        if (!client->waitForLog(QStringLiteral("#ClassLiveStatus response successed, status: 1")))
            return fail(client->role() + QStringLiteral(": its class never ran"));
    }
    *sameAddresses = this->sameAddresses();
    if (sameAddresses->isEmpty())
        return fail(QStringLiteral("the teacher's settings name no ports or key of the services"));

    // Started before the signal is sent, so the time the services take to end is part of the
    // measured absence.
    sinceGone->start();
    if (!endServices(SIGTERM))
        return fail(QStringLiteral("the services did not end"));
    // Both clients must have noticed the loss before the teacher acts; otherwise the class could
    // be closed before the mask is up.
    for (LessonClient *client : clients()) {
        if (!client->waitForLog(kLost))
            return fail(client->role() + QStringLiteral(" never noticed the services went"));
    }

    *classWindow = m_teacher->windowRect();
    return teacherEndsTheClassOverTheMask(*classWindow, error);
}

bool LessonRun::teacherEndsTheClassOverTheMask(const QRect &classWindow, QString *error)
{
    // The steps depend on each other and stop at the first that fails: the click on the window's
    // closing button brings up a question, whose orange button is clicked once it shows, and the
    // log then tells that the class window has gone.
    if (!classWindow.isValid() || !m_teacher->click(classWindow.topRight() + kClassCloseFromTopRight)
        || !m_teacher->clickWhenShown(classWindow.center() + kEndClassFromCentre, kOrangeButton)
        || !m_teacher->waitForLog(QStringLiteral("#Destroy mainwindow."))) {
        *error = QStringLiteral("the teacher could not end the class over the mask");
        return false;
    }
    if (!m_teacher->waitForLog(kEndRetrying)) {
        *error = QStringLiteral("the lobby does not say the end is on its way");
        return false;
    }
    return true;
}

// Checks the end in three places: the services, the teacher's lobby and the student. sinceReturn
// has to be running already; the first and last waits share limitMs, while the lobby has 10
// seconds of its own.
bool LessonRun::classEndedForBoth(const QString &room, const QElapsedTimer &sinceReturn, int limitMs, qint64 *takenMs,
                                  qint64 *toldMs, QString *error)
{
    const auto left = [&] {
        // Kept from going below 0 because QDeadlineTimer takes -1 as "no limit". With a limit of
        // 60000 and 20000 gone, 40000 are left; with 0 left the check still gets one try.
        return int(qMax<qint64>(0, limitMs - sinceReturn.elapsed()));
    };
    if (!waitUntil([&] { return classStatus(room) == 2; }, left())) {
        *error = QStringLiteral("the services still hold the class as %1").arg(classStatus(room));
        return false;
    }
    *takenMs = sinceReturn.elapsed();
    if (!waitUntil([&] { return m_teacher->logText().contains(kEndNoticeGone); }, 10000)
        || !m_teacher->logText().contains(kEndTaken)) {
        *error = QStringLiteral("the lobby still says the end is on its way");
        return false;
    }
    // The student may have been told during the lobby's wait, so *toldMs is the time by which it
    // was known, not the exact moment.
    if (!waitUntil([&] { return m_student->logText().contains(QStringLiteral("#the class is over: ")); }, left())) {
        *error = QStringLiteral("the student was not told that the class is over");
        return false;
    }
    *toldMs = sinceReturn.elapsed();
    return true;
}

QByteArray LessonRun::fetch(const QString &path)
{
    // The leading :: reaches the free function; without it the name would mean this method.
    return ::fetch(m_network, m_http + path);
}

// Asks the services anew on each call. With no answer the object is empty, and the readers below
// fall back to their defaults.
QJsonObject LessonRun::state()
{
    return QJsonDocument::fromJson(fetch(QStringLiteral("/state"))).object();
}

// Gives -1 both for a room that is not listed and for services that do not answer. The waits above
// take 1 as a running class and 2 as one that is over.
int LessonRun::classStatus(const QString &room)
{
    return state().value(QStringLiteral("classStatus")).toObject().value(room).toInt(-1);
}

QHash<quint32, int> LessonRun::relayed(const QString &kind)
{
    const QJsonObject frames
        = state().value(QStringLiteral("media")).toObject().value(QStringLiteral("frames")).toObject();
    QHash<quint32, int> counts;
    for (auto uid = frames.begin(); uid != frames.end(); ++uid)
        counts.insert(uid.key().toUInt(), uid.value().toObject().value(kind).toInt());
    return counts;
}

// More than 10 new frames are asked of each sender, so a count of 40 before needs at least 51 now
// and a few late frames do not pass for a live stream. A sender missing from either table counts
// as 0.
bool LessonRun::relaysFrom(const QList<quint32> &uids, const QString &kind, const QHash<quint32, int> &since)
{
    const QHash<quint32, int> counts = relayed(kind);
    for (quint32 uid : uids) {
        if (counts.value(uid) <= since.value(uid) + 10)
            return false;
    }
    return true;
}

QList<QJsonObject> LessonRun::checkInsOf(const QString &role)
{
    QList<QJsonObject> found;
    for (const QJsonValue &entry : state().value(QStringLiteral("checkIns")).toArray()) {
        QJsonObject record = entry.toObject();
        // The time differs from run to run; without it the records can be compared with fixed
        // expectations.
        record.remove(QStringLiteral("time"));
        if (record.value(QStringLiteral("role")).toString() == role)
            found << record;
    }
    return found;
}

// Qt Test tells of the current test function alone, so a failure is remembered here and a later
// success does not clear it.
void LessonRun::noteFailure()
{
    m_failed = m_failed || QTest::currentTestFailed();
}

// A failure from the caller, from an earlier test or from the current function is enough to keep
// the run's folder.
void LessonRun::end(bool failed)
{
    endLessonRun(m_services, {&m_teacher, &m_student}, m_dir, failed || m_failed || QTest::currentTestFailed());
}

InClassTest::InClassTest(const QString &screenshotName, LessonRun::CardWait cardWait,
                         const QStringList &servicesArguments)
    : m_screenshotName(screenshotName)
    , m_cardWait(cardWait)
    , m_servicesArguments(servicesArguments)
{ }

// Step and role are part of the name, so the two clients' pictures of one step do not overwrite
// each other: "board", "cards_failed" and "teacher" give board_cards_failed_teacher.png.
QString InClassTest::screenshotPath(const QString &role, const QString &step) const
{
    return QStringLiteral(ORBI_SCREENSHOT_DIR "/%1_%2_%3.png").arg(m_screenshotName, step, role);
}

// Brings both clients into the class once for the whole test case. If this fails, Qt Test skips
// the test functions but still calls cleanupTestCase(), which stops what was started.
void InClassTest::initTestCase()
{
    QString error;
    QVERIFY2(m_run.startInClass(&error, m_servicesArguments), qPrintable(error));
    if (!m_run.closeCheckInCards(&error, m_cardWait)) {
        // What each screen showed when the cards gave up.
        for (LessonClient *client : m_run.clients())
            client->screenshot(screenshotPath(client->role(), QStringLiteral("cards_failed")));
        QFAIL(qPrintable(error));
    }
}

// Qt Test calls this after each test function, while that function's result can still be asked
// for.
void InClassTest::cleanup()
{
    m_run.noteFailure();
}

void InClassTest::cleanupTestCase()
{
    m_run.end();
}
