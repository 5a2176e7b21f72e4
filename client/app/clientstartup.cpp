#include "clientstartup.h"

#include "agoracontroller.h"
#include "agoradevicemanager.h"
#include "boardchangequeues.h"
#include "commandadapteragora.h"
#include "commandadapterholder.h"
#include "commandsubject.h"
#include "coursevideouploadtasks.h"
#include "downloadfactory.h"
#include "exitwatchdog.h"
#include "httpdownloadfactory.h"
#include "lessonrecorderstandin.h"
#include "lessonwindowfactory.h"
#include "linuxpentablets.h"
#include "linuxrtcengine.h"
#include "log/tavrolog.h"
#include "log/tavrouploadlog.h"
#include "olmosplashscreen.h"
#include "olmowebenginewidget.h"
#include "qtwebengineview.h"
#include "rtcdevicesettings.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "signallingsettings.h"
#include "status/websocketmanager.h"
#include "system/tavrogetsysinfo.h"
#include "util/fileutils.h"
#include "util/screenscale.h"
#include "websocketmediatransport.h"
#include "websocketsignallingservice.h"
#include "widgets/qtsingleapplication.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <unistd.h>

void initClientResources()
{
    Q_INIT_RESOURCE(orbiapp);
}

void applyClientSkin(QApplication *application)
{
    QFile skin(QStringLiteral(":/newimages/newimages/skin_student.css"));
    skin.open(QIODevice::ReadOnly);
    application->setStyleSheet(scaleStyleSheet(QString::fromUtf8(skin.readAll())));
}

namespace {

int versionNumber(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    const auto part = [&parts](int i) {
        return i < parts.size() ? parts.at(i).toInt() : 0;
    };
    return (part(0) << 16) + (part(1) << 8) + part(2);
}

void closeWindowsAndQuit()
{
    // Closed by the program, not as the window system closes them: a window
    // asks the user only about a close of the window system's (the class
    // window's end-of-class question), and nobody is there to answer.
    QList<QPointer<QWidget>> shown;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            shown << window;
    for (const QPointer<QWidget> &window : qAsConst(shown))
        if (window)
            window->close();
    // A closing window may bring back another (the class window the lobby):
    // the event loop ends all the same.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void startStatusChannel()
{
    const QString settings = userSettingsFile();
    const int value = readSetting(settings, QStringLiteral("WebSocket"), QStringLiteral("start")).toInt();
    if (value != 0 && value != 1)
        return;
    writeSetting(settings, QStringLiteral("WebSocket"), QStringLiteral("start"), QStringLiteral("1"));
    WebsocketManager::instance()->connectSocket();
}

// Classroom commands travel over the lesson services' signalling relay. The
// adapter is made when a lesson first needs it.
void installSignallingService()
{
    CommandAdapterHolder::instance()->setFactory([] {
        CommandAdapterOptions options = CommandAdapterOptions::fromSettings();
        options.pcInfo = tavroGetSysInfo::instance()->hostAndIp();
        return std::make_unique<CommandAdapterAgora>(
            std::make_unique<WebSocketSignallingService>(SignallingSettings::relayUrl()), options);
    });
}

// This build drives no recorder program; the classroom and the lobby window
// share the one stand-in.
LessonRecorder *processRecorder()
{
    static LessonRecorderStandIn recorder;
    return &recorder;
}

// The lesson's audio and video: the engine of this machine, joining channels
// at the lesson services' media relay. The controller is made when first
// needed and released with the lobby window.
void installRtcController()
{
    AgoraController::setFactory([] {
        AgoraController::Collaborators collaborators;
        collaborators.createEngine = [] {
            const RtcDeviceSettings settings = readRtcDeviceSettings();
            LinuxRtcEngineOptions options;
            options.camera = settings.camera.toStdString();
            options.microphone = settings.microphone.toStdString();
            options.maxFps = settings.maxFps;
            options.mediaRelayUrl = SignallingSettings::mediaRelayUrl().toString().toStdString();
            options.mediaTransportFactory = WebSocketMediaTransport::factory();
            return createLinuxRtcEngine(options);
        };
        collaborators.appId = SignallingSettings::appId();
        collaborators.subject = CommandSubject::instance();
        collaborators.session = SessionInfo::instance();
        collaborators.devices = AgoraDeviceManager::instance();
        collaborators.recorder = processRecorder();
        return std::make_unique<AgoraController>(std::move(collaborators));
    });
}

// Courseware page images come through the update client's single-file
// download.
void installDocumentDownloads()
{
    DownloadFactory::install(std::make_unique<HttpDownloadFactory>());
}

// Courseware page images cached by earlier versions are dropped once per
// settings file.
void purgeImageCacheOnce()
{
    const QString settings = userSettingsFile();
    if (readSetting(settings, QStringLiteral("ImageCache"), QStringLiteral("delete")).toInt() == 1)
        return;
    writeSetting(settings, QStringLiteral("ImageCache"), QStringLiteral("delete"), QStringLiteral("1"));
    removeDir(QStringLiteral("%1/document").arg(appDataDir()));
}

// Set while start's event loop runs. Xlib and Qt call exit(1) from inside
// it when the X server goes away, which skips start's shutdown.
std::atomic<bool> g_eventLoopRunning {false};

void noteExitInsideEventLoop()
{
    if (g_eventLoopRunning)
        TLOG_WARN(QStringLiteral("the program ends inside its event loop: a library called exit(), as Xlib and "
                                 "Qt do when the display goes away"));
}

// Set once the program's own shutdown is done: what is left is the
// libraries' (the web engine's above all) and the static objects'.
std::atomic<bool> g_ownShutdownDone {false};

// How the exit watchdog ends the process: its log line, its message on the
// standard error and the exit code, made while everything is alive.
struct WatchdogEnding
{
    std::string logLine; // level tag, prefix and message
    std::string message;
    int exitCode;
};

// What happened, then how the watchdog ends the process.
WatchdogEnding watchdogEnding(int level, const QString &prefix, const QString &what, int exitCode)
{
    const QString message = what + QStringLiteral("; its exit watchdog ends it, with exit code %1").arg(exitCode);
    return {(TavroLog::levelTag(level) + prefix + message).toStdString(), message.toStdString(), exitCode};
}

// Appends the ending's line to the log file and its message to the standard
// error, then ends the process. By then static destructors may have begun,
// the log writer's among them: only the C library is used.
[[noreturn]] void endByWatchdog(const std::string &logFile, const WatchdogEnding &ending)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[48];
    const size_t length = std::strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + length, sizeof stamp - length, ".%03ld]", now.tv_nsec / 1000000);
    const std::string logged = stamp + ending.logLine + "\n";
    const int file = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (file >= 0) {
        const ssize_t written = ::write(file, logged.data(), logged.size());
        Q_UNUSED(written)
        ::close(file);
    }
    std::fprintf(stderr, "%s\n", ending.message.c_str());
    // Not exit(): whatever holds the process up may hold its exit too.
    ::_exit(ending.exitCode);
}

// The program has begun to end: from now on its end is bounded.
void armExitWatchdog(const QString &reason)
{
    static ExitWatchdog watchdog(ClientInfo::kEndGraceMs);
    const QString prefix = tavroLogPrefix(Q_FUNC_INFO, __LINE__);
    const QString late
        = QStringLiteral("the program has not ended %1 ms after %2").arg(ClientInfo::kEndGraceMs).arg(reason);
    // Held up in its own shutdown: an error, told by an exit code of its own.
    const WatchdogEnding stuck = watchdogEnding(LogError, prefix, late, ClientInfo::kEndedByWatchdogCode);
    // Its own shutdown done, the libraries' is slow (a busy machine): the end
    // is the one the program chose.
    const WatchdogEnding slowLibraries
        = watchdogEnding(LogKey, prefix, late + QStringLiteral(" (its own shutdown done, the libraries' not)"),
                         ClientInfo::kNormalExitCode);
    const std::string logFile = QFile::encodeName(TavroLog::instance()->currentFile()).toStdString();
    if (watchdog.arm(
            [logFile, stuck, slowLibraries] { endByWatchdog(logFile, g_ownShutdownDone ? slowLibraries : stuck); }))
        TLOG_INFO(QStringLiteral("%1: the program ends within %2 ms").arg(reason).arg(ClientInfo::kEndGraceMs));
}

} // namespace

void installLessonTransports()
{
    installSignallingService();
    installRtcController();
    installDocumentDownloads();
}

bool qtVersionAtLeast(const QString &runtime, const QString &required)
{
    return versionNumber(runtime) >= versionNumber(required);
}

void checkQtRuntime()
{
    const QString runtime = QString::fromLatin1(qVersion());
    if (qtVersionAtLeast(runtime, ClientInfo::kRequiredQtVersion))
        return;
    const QString text = QApplication::tr("Executable '%1' requires Qt %2, found Qt %3.")
                             .arg(QCoreApplication::applicationName(), ClientInfo::kRequiredQtVersion, runtime);
    QMessageBox::critical(nullptr, QApplication::tr("Incompatible Qt Library Error"), text, QMessageBox::Abort);
    qFatal("%s", qPrintable(text));
}

QString forwardedMessage(int argc, char **argv)
{
    return argc == 2 ? QString::fromLocal8Bit(argv[1]) : ClientInfo::kForwardDefault;
}

void armProcessServices(PlatformLayers &layers)
{
    const KeepAwakeResult held
        = layers.keepAwake->keepAwake(ClientInfo::kApplicationName, QStringLiteral("online lesson"));
    TLOG_INFO(QStringLiteral("keep awake: %1").arg(held.detail));

    // The desktop session ending, or an interrupt, closes the windows, so the
    // shutdown runs in order and the log is complete.
    TerminationWatcher *termination = layers.termination.get();
    QObject::connect(termination, &TerminationWatcher::terminationRequested, termination, [](int signalNumber) {
        TLOG_INFO(QStringLiteral("end requested by signal %1; closing the windows").arg(signalNumber));
        closeWindowsAndQuit();
    });
}

bool armCrashDumps(CrashDumper &dumper, const QString &globalKey, const QString &macAddress)
{
    const QString folder = appDataDir() + QStringLiteral("/logs/") + globalKey;
    // The platform part of the name tells which kind of dump file it is.
    const QString prefix = QStringLiteral("%1_%2").arg(ClientInfo::kVersion).arg(ClientInfo::kVersionCode)
        + QStringLiteral("_linux_") + macAddress + QLatin1Char('_') + globalKey;
    if (dumper.setDumpPath(folder, prefix, true))
        return true;
    TLOG_WARN(QStringLiteral("crash dumps are not armed: %1 cannot be used").arg(folder));
    return false;
}

OlmoWebEngineWidget::Collaborators lobbyWindowCollaborators()
{
    static LinuxRobotPenLibrary penLibrary;
    static CourseVideoUploadTasks uploads;
    static AppLessonWindows lessonWindows;
    OlmoWebEngineWidget::Collaborators shell;
    shell.createView = [](QWidget *parent) {
        return new QtWebEngineView(parent);
    };
    shell.bridge.penLibrary = &penLibrary;
    shell.bridge.uploads = &uploads;
    shell.bridge.lessonWindows = &lessonWindows;
    // The boards' changes not yet stored outlive the class windows: the lobby
    // tells of them, asks before closing while they wait, and sends on an
    // account's kept ones at its login.
    shell.bridge.boardChanges = BoardChangeQueues::processWide();
    shell.recorder = processRecorder();
    return shell;
}

void logAppInfo()
{
    TLOG_INFO(QStringLiteral("Application Version: %1").arg(ClientInfo::kVersion));
    TLOG_INFO(QStringLiteral("Server Type: Online Server"));
    TLOG_INFO(QStringLiteral("Application Code: Student"));
}

bool start(QtSingleApplication *application, PlatformLayers &layers)
{
    applyClientSkin(application);
    // The picture comes first: probing the machine and starting the log take
    // a while, and nothing else shows meanwhile.
    auto splash = std::make_shared<OlmoSplashScreen>();
    TLOG_INFO(QStringLiteral("splash shown"));

    TavroLog *log = TavroLog::instance();
    // The machine is probed once, here, before the writer begins its first
    // file: the file names carry its address.
    tavroGetSysInfo *sysInfo = tavroGetSysInfo::instance();
    log->setMacAddress(sysInfo->macAddress());
    log->setUploadLevel(22);
    log->start(QThread::currentThread()->priority());

    TLOG_INFO(QStringLiteral("Application starting..."));
    TLOG_ACTION(QStringLiteral("System Info: %1").arg(sysInfo->summary()));

    splash->showMessage(QStringLiteral("正在检测硬件环境..."));
    if (splash->checkEnvironment())
        return false;

    splash->showMessage(QStringLiteral("正在加载版本信息..."));
    logAppInfo();

    const QString programDir = QCoreApplication::applicationDirPath();
    QDir::setCurrent(programDir);
    TLOG_INFO(QStringLiteral("Set Current path:") + programDir);

    splash->showMessage(QStringLiteral("正在加载Dump模块..."));
    armCrashDumps(*layers.crashDumper, log->globalKey(), sysInfo->macAddress());

    splash->showMessage(QStringLiteral("正在加载上传日志模块..."));
    TLOG_INFO(QStringLiteral("uploadlog start."));
    TavroUploadLog uploadLog;
    uploadLog.uploadLogFiles();

    TLOG_INFO(QStringLiteral("Init OBS"));
    installLessonTransports();

    splash->showMessage(QStringLiteral("正在启动程序..."));
    auto webShell
        = std::make_shared<OlmoWebEngineWidget>(ClientInfo::kWindowTitle, nullptr, lobbyWindowCollaborators());
    QObject::connect(application, &QtSingleApplication::messageReceived, webShell.get(),
                     &OlmoWebEngineWidget::slotMsgRe);
    // Connected before the splash's next message: showing it runs the event
    // loop, and the first page may be reported loaded right then.
    QObject::connect(webShell.get(), &OlmoWebEngineWidget::sigLoadFinished, splash.get(), &OlmoSplashScreen::onFinish);
    splash->showMessage(QStringLiteral("正在检测更新,当前版本:V%1...").arg(ClientInfo::kVersion));

    // Registered once the log writer exists, so that it runs before the
    // writer goes at exit.
    static const bool exitNoted = std::atexit(noteExitInsideEventLoop) == 0;
    Q_UNUSED(exitNoted)
    // From the moment the user has closed the program, its end is bounded,
    // whatever the web engine does meanwhile.
    QObject::connect(application, &QGuiApplication::lastWindowClosed, application,
                     [] { armExitWatchdog(QStringLiteral("its last window closed")); });
    try {
        startStatusChannel();
        purgeImageCacheOnce();
        g_eventLoopRunning = true;
        QApplication::exec();
    } catch (const std::bad_alloc &) {
        TLOG_ERROR(QStringLiteral("Application Ends with std::bad_alloc exception."));
    }
    g_eventLoopRunning = false;
    TLOG_INFO(QStringLiteral("the event loop has ended; shutting down"));
    armExitWatchdog(QStringLiteral("its event loop ended"));

    // The locals go in reverse order of creation: the web shell window, the
    // log upload, then the splash. The crash dumps stay armed through the
    // rest of the shutdown.
    return false;
}

void noteShutdownDone(int exitCode)
{
    TLOG_INFO(QStringLiteral("the shutdown is done; the program ends with exit code %1").arg(exitCode));
    g_ownShutdownDone = true;
}

void getVersion(std::string &version, int &code)
{
    version = ClientInfo::kVersion.toStdString();
    code = ClientInfo::kVersionCode;
}
