/*
 * Brings an updater run from its command line to the point where the real work can begin. The
 * constructor reads the options; initialize() then locks the installation, repairs a half-written
 * product folder, checks the options and chooses the path by action. An upgrade run backs the
 * product up, starts the copy in the backup folder as realUpgrade and ends; a check and a
 * realUpgrade go on to the settings, the product version, the guards and the history. Runs find
 * each other through per-user local servers and a shared memory segment, and the upgrade lock
 * keeps two of them from changing one installation.
 */
#include "mainapplication.h"

#include "app/historyconfig.h"
#include "app/productbackup.h"
#include "app/updateinfomanager.h"
#include "app/upgradelock.h"
#include "ui/updaterresources.h"
#include "utility/fileutils.h"
#include "utility/processutils.h"

#include "elfversionresource.h"
#include "iniinstalledproducts.h"
#include "processcontrol.h"
#include "qtwindowcontrol.h"
#include "sysvsegment.h"
#include "sysvsegmentprobe.h"
#include "updatersegmentkey.h"

#include <QCommandLineParser>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkProxy>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVersionNumber>

#include <unistd.h>

namespace app {

namespace {

// These words are compared with the action option. The first two also name the guard servers; a
// realUpgrade run listens under the upgrade name.
const QString kCheckUpdate = QStringLiteral("checkUpdate");
const QString kUpgrade = QStringLiteral("upgrade");
const QString kRealUpgrade = QStringLiteral("realUpgrade");

} // namespace

Platform Platform::native()
{
    Platform platform;
    platform.processControl = createProcessControl();
    platform.versionResource = std::make_unique<ElfVersionResource>();
    platform.windowControl = createWindowControl();
    platform.segmentProbe = std::make_unique<SysVSegmentProbe>();
    platform.installedProducts = std::make_unique<IniInstalledProducts>(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/orbi"));
    platform.urlOpener = std::make_unique<runner::DesktopUrlOpener>();
    return platform;
}

MainApplication::MainApplication(int &argc, char **argv, Platform platform)
    : QApplication(argc, argv)
    , m_platform(std::move(platform))
    , m_threadPool(new QThreadPool(this))
{
    initUpdaterResources();
    installAppRole(this);
    parseCommandLine();
}

// The pool goes first: its destructor waits for running tasks, which may still use the members
// destroyed after it. The servers are children of this object, and deleting them here takes them
// off its list of children.
MainApplication::~MainApplication()
{
    installAppRole(nullptr);
    delete m_threadPool;
    releaseSharedMemory();
    delete m_upgradeServer;
    delete m_checkUpdateServer;
}

// Null when there is no application object or it is of another class.
MainApplication *MainApplication::instance()
{
    return qobject_cast<MainApplication *>(QCoreApplication::instance());
}

// True does not always mean that the run may go on: isAnotherInstanceRunning() and isRepairOnly()
// also come with true, and then the settings and the history may not have been loaded.
bool MainApplication::initialize()
{
    qInfo("mainapplication initialize");
    // Kept until the command line has been checked, because a Repaired result turns a refused
    // command line into a run that ended well.
    const InstallationState installation = guardInstallation();
    if (isUpgradeProcessRunning()) {
        qInfo("upgrade process is running.");
        return true;
    }
    QString problem;
    if (!checkCommandLine(&problem)) {
        if (installation == InstallationState::Repaired) {
            // The client starts a check only to have an unfinished upgrade
            // put back, before it knows where updates come from.
            qInfo().noquote()
                << QStringLiteral("unfinished upgrade put back, no update check follows: %1").arg(problem);
            m_repairOnly = true;
            return true;
        }
        qCritical("parse commandline error");
        // The problem is empty when the values passed but the product program is not a file;
        // initExeName() has logged that itself.
        if (!problem.isEmpty())
            qCritical().noquote() << QStringLiteral("command line refused: %1").arg(problem);
        return false;
    }
    // A check goes on even when the installation is Busy or Broken, while upgrade and realUpgrade
    // need it locked and whole.
    const bool usable = installation == InstallationState::Ready || installation == InstallationState::Repaired;
    if (m_options.action != kCheckUpdate && !usable) {
        m_upgradeBusy = installation == InstallationState::Busy;
        if (m_upgradeBusy)
            qCritical().noquote() << QStringLiteral("another upgrade of this installation is running, quit now, "
                                                    "lock:%1")
                                         .arg(m_upgradeLock->filePath());
        return false;
    }
    if (m_options.action == kUpgrade) {
        // This run ends here whether or not the copy was started; the upgrade itself is done by
        // the copy.
        handOver();
        return false;
    }
    if (m_options.action == kCheckUpdate) {
        // After a Busy result the lock belongs to another run, which may need the backup, so it is
        // touched only while the lock is held here.
        if (m_upgradeLock->isLocked())
            removeBackupUnlessInUse();
        // A check changes nothing more of the installation.
        m_upgradeLock->unlock();
    }

    m_translator.load(QStringLiteral(":/translations/%1.qm").arg(appName() + QLatin1Char('_') + m_options.lang),
                      QString(), QString(), QString());
    installTranslator(&m_translator);

    if (!parseConfig()) {
        qCritical("parse config error");
        return false;
    }
    if (m_config.enableProxy)
        setProxy();
    const QString version = productVersion();
    const int parts = QVersionNumber::fromString(version).segmentCount();
    if (parts != 3 && parts != 4) {
        qCritical().noquote() << QStringLiteral("product version is invalid, version:%1").arg(version);
        return false;
    }
    // Must come before createSharedMemory(): its probes set m_anyGuardAnswered, which decides
    // whether an existing segment may be taken for a leftover.
    initLocalServer();
    // The client knows a running updater by this segment; another updater
    // of ours that answered holds it already.
    if (!createSharedMemory() && !m_anyGuardAnswered) {
        qCritical().noquote() << QStringLiteral("create shared memory failed, the client cannot see this updater: %1")
                                     .arg(m_sharedMemory ? m_sharedMemory->errorString() : QString());
        return false;
    }
    historyConfig()->load(historyFilePath());
    // With one thread, tasks given to the pool run one after another and do not overlap.
    m_threadPool->setMaxThreadCount(1);
    // Closing a dialog must not end the run while work without a window is still going on; the run
    // has to be ended explicitly.
    setQuitOnLastWindowClosed(false);
    // Both languages use the same face; the font system substitutes it where
    // it is not installed.
    setFont(QFont(QString::fromLocal8Bit("Microsoft YaHei UI"), -1, -1, false));
    return true;
}

MainApplication::InstallationState MainApplication::guardInstallation()
{
    // From the command line as it is: the product program may be the very
    // file an interrupted upgrade did not write back.
    const QFileInfo exe(m_options.exePath);
    // For /opt/demo/player the product folder is /opt/demo and the backup folder is named
    // demo_backup. The member names are not used, as initExeName() has not run yet.
    const QString productDir = exe.absolutePath();
    const QString backupPath = backupDirOf(exe.dir().dirName());
    // Created before the early return below, since initialize() uses the lock without a null
    // check.
    m_upgradeLock = std::make_unique<UpgradeLock>(backupPath);
    if (m_options.exePath.isEmpty() || exe.isRelative())
        return InstallationState::Ready;
    // The copy in the backup folder is started by the run that handed over,
    // which holds the lock until it has ended; the copy is its heir.
    const bool heir = m_options.action == kRealUpgrade;
    // Other runs do not wait and report Busy at once. The heir is given time, because the run that
    // started it may not have ended yet.
    if (!m_upgradeLock->tryLock(heir ? UpgradeLock::handOverMs : 0))
        return InstallationState::Busy;
    if (heir) {
        // With the lock taken the note has done its work; left in place, it would turn later runs
        // away.
        m_upgradeLock->clearHandOver();
    } else if (m_upgradeLock->isHandOverPending()) {
        // The lock was free only because the first run has ended and its copy has not taken it
        // yet. It is given back at once so that the copy can have it.
        m_upgradeLock->unlock();
        return InstallationState::Busy;
    }
    // Done under the lock, so that an upgrade still at work is not mistaken for an interrupted
    // one. On Failed the lock stays held, and initialize() refuses an upgrade.
    switch (ProductBackup(productDir, backupPath).repairUnfinished()) {
    case ProductBackup::Repair::Failed:
        return InstallationState::Broken;
    case ProductBackup::Repair::Repaired:
        return InstallationState::Repaired;
    case ProductBackup::Repair::NotNeeded:
        break;
    }
    return InstallationState::Ready;
}

// Undoes initLocalServer() and createSharedMemory(). The closed server objects live on until the
// destructor.
void MainApplication::uninitialize()
{
    closeLocalServer();
    releaseSharedMemory();
}

// Blocks for up to m_probeTimeoutMs. Connecting to the upgrade server also has an effect over
// there: the new connection makes that run emit signal_activeUpgradeDialog. m_anyGuardAnswered is
// set for either server and stays set for the rest of the run.
bool MainApplication::probe(const QString &actionWord)
{
    QLocalSocket socket;
    socket.connectToServer(instanceServerName(actionWord), QIODevice::ReadWrite);
    const bool connected = socket.waitForConnected(m_probeTimeoutMs);
    if (connected)
        m_anyGuardAnswered = true;
    return connected;
}

bool MainApplication::isUpgradeProcessRunning()
{
    if (!probe(kUpgrade))
        return false;
    qInfo("upgrade server already exists");
    m_anotherInstanceRunning = true;
    return true;
}

// Returns the server, owned by this object, even when it could not listen, so a caller that
// depends on it has to ask isListening().
QLocalServer *MainApplication::listenOn(const QString &actionWord)
{
    auto *server = new QLocalServer(this);
    // Only this user's processes may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = instanceServerName(actionWord);
    if (!server->listen(name) && server->serverError() == QAbstractSocket::AddressInUseError) {
        // A killed process can leave its socket file behind, which makes the name look taken.
        // Callers have probed the name first without an answer, so no responding server loses its
        // socket here.
        QLocalServer::removeServer(name);
        server->listen(name);
    }
    return server;
}

void MainApplication::initLocalServer()
{
    qInfo("mainapplication init localserver");
    if (probe(kCheckUpdate)) {
        qInfo("checkupdate server already exists");
        // A running check stops a second check but not an upgrade, which goes on with
        // m_anyGuardAnswered set and so accepts that the shared memory segment is already held.
        if (m_options.action == kCheckUpdate) {
            m_anotherInstanceRunning = true;
            return;
        }
    }
    // Asked again although initialize() did so at its start, as an upgrade may have begun in the
    // meantime.
    if (probe(kUpgrade)) {
        qInfo("upgrade server already exists");
        m_anotherInstanceRunning = true;
        return;
    }
    if (m_options.action == kCheckUpdate) {
        m_checkUpdateServer = listenOn(kCheckUpdate);
    } else if (m_options.action == kUpgrade || m_options.action == kRealUpgrade) {
        // Listens under the upgrade name for realUpgrade too, because that is the name
        // isUpgradeProcessRunning() probes in other runs.
        m_upgradeServer = listenOn(kUpgrade);
        if (m_upgradeServer->isListening()) {
            qDebug("upgrade server listening.");
            connect(m_upgradeServer, &QLocalServer::newConnection, this, &MainApplication::signal_activeUpgradeDialog);
        }
    }
}

void MainApplication::closeLocalServer()
{
    if (m_checkUpdateServer)
        m_checkUpdateServer->close();
    if (m_upgradeServer)
        m_upgradeServer->close();
}

// Call it once: a second call returns false until releaseSharedMemory() has run. After a failed
// creation the object is kept, so that initialize() can log its error text.
bool MainApplication::createSharedMemory()
{
    if (m_sharedMemory)
        return false;
    const QString key = updaterSegmentKey(m_options.role);
    QString error;
    if (!makeUpdaterSegmentFolder(key, &error)) {
        qCritical().noquote() << QStringLiteral("shared memory key refused: %1").arg(error);
        return false;
    }
    m_sharedMemory = std::make_unique<SysVSegment>(key);
    const SysVSegment::Result created = m_sharedMemory->create();
    if (created == SysVSegment::Result::Created)
        return true;
    // A segment outlives an updater that was killed. When no guard server
    // answered, no updater runs: a segment that nobody holds is left over.
    if (created != SysVSegment::Result::AlreadyExists || m_anyGuardAnswered)
        return false;
    // The probe removes a leftover segment itself and says so by StaleRemoved; with any other
    // state the segment is left alone.
    if (m_platform.segmentProbe->stateOf(key) != SegmentState::StaleRemoved)
        return false;
    qInfo("removed a shared memory segment left behind by an updater that ended");
    // Tried only once more, so if another process creates the segment in between, this run fails.
    return m_sharedMemory->create() == SysVSegment::Result::Created;
}

// Called by both uninitialize() and the destructor; the second call finds an empty pointer and
// does nothing.
void MainApplication::releaseSharedMemory()
{
    m_sharedMemory.reset();
}

// Built on first use and bound to the folders known then, so initExeName() must have succeeded
// before. guardInstallation() runs earlier and makes a ProductBackup of its own.
ProductBackup &MainApplication::productBackup()
{
    if (!m_productBackup)
        m_productBackup = std::make_unique<ProductBackup>(m_productDir, backupDir());
    return *m_productBackup;
}

// The order matters: check the old backup, make the new one, note the hand-over, then start the
// copy. A failure at one step leaves out the steps after it.
bool MainApplication::handOver()
{
    // A backup still in use may be the only good copy of the product: it is
    // never replaced by a copy of a product folder it was not put back in.
    if (productBackup().isInUse()) {
        qCritical().noquote()
            << QStringLiteral("backup in use kept, no upgrade over an unfinished one, path:%1").arg(backupDir());
        return false;
    }
    if (!backupProduct())
        return false;
    closeLocalServer();
    // Noted before the copy starts: once this run has ended, the lock is free
    // until the copy has taken it, and no other run may begin there.
    if (!m_upgradeLock->noteHandOver())
        return false;
    if (restartForRealUpgrade())
        return true;
    // No copy is coming to take the lock, and a note left behind would make other runs report Busy
    // in guardInstallation().
    m_upgradeLock->clearHandOver();
    return false;
}

// Each pair is a source file and its place in the backup folder. The list stays empty when the
// updater lies in the product folder, as the copy of that folder then brings it along.
bool MainApplication::backupProduct()
{
    QVector<QPair<QString, QString>> extraFiles;
    // The updater does not live in the product folder: the copy must carry
    // it, its settings and its patcher.
    if (!QFileInfo::exists(QDir(m_productDir).filePath(appName()))) {
        extraFiles = {{appFilePath(), backupExePath()},
                      {configFilePath(), backupConfigFilePath()},
                      {patcherPath(), backupPatcherPath()}};
    }
    return productBackup().create(extraFiles);
}

// Starts the updater in the backup folder, so that the files of the product folder are not those
// of the running program. True means that the process was started, not that the upgrade succeeded.
bool MainApplication::restartForRealUpgrade()
{
    const QStringList arguments = m_options.toArguments(kRealUpgrade, m_productVersion, true);
    qInfo().noquote() << QStringLiteral("main application restart self for real upgrade, cmdline:%1")
                             .arg(arguments.join(QLatin1Char(' ')));
    if (m_platform.processControl->runElevated(backupExePath(), arguments))
        return true;
    qCritical("[tcupdate] start updater failed, StartUpWithPrivilege error");
    // When the elevated start fails, the copy is started with the rights of this process.
    if (QProcess::startDetached(backupExePath(), arguments))
        return true;
    qCritical("[tcupdate] start updater failed, startDetached error");
    return false;
}

void MainApplication::removeBackupUnlessInUse()
{
    ProductBackup backup(m_productDir, backupDir());
    if (backup.isInUse()) {
        qCritical().noquote() << QStringLiteral("backup kept, an upgrade left the product folder unfinished, path:%1")
                                     .arg(backup.backupDir());
        return;
    }
    // Started from the backup's updater (the product folder had lost its
    // own): its settings and patcher are still to be read from there.
    if (QFileInfo(appDirPath()).canonicalFilePath() == QFileInfo(backup.backupDir()).canonicalFilePath()) {
        qInfo().noquote() << QStringLiteral("backup kept, this run started from it, path:%1").arg(backup.backupDir());
        return;
    }
    backup.remove();
}

// An unreadable skin leaves the sheet empty, which clears the application's style sheet instead of
// stopping the run.
void MainApplication::loadSkin()
{
    const QString path = m_options.role == QLatin1String("student") ? QStringLiteral(":/images/skin_student.css")
                                                                    : QStringLiteral(":/images/skin.css");
    QFile file(path);
    QString sheet;
    if (file.open(QIODevice::ReadOnly))
        sheet = QString::fromUtf8(file.readAll());
    setStyleSheet(sheet);
}

void MainApplication::parseCommandLine()
{
    QCommandLineParser parser;
    UpdaterCommandLine::addOptions(parser);
    // An unknown option or a missing value ends the process here, status 1.
    parser.process(*this);
    m_options = UpdaterCommandLine::fromParser(parser);
}

bool MainApplication::checkCommandLine(QString *problem)
{
    // Joined rather than filled in with arg(): a value holding "%5" must
    // show as it is.
    const QStringList fields {
        QStringLiteral("mode:") + m_options.mode,
        QStringLiteral("action:") + m_options.action,
        QStringLiteral("role:") + m_options.role,
        QStringLiteral("exePath:") + m_options.exePath,
        QStringLiteral("version:") + m_productVersion,
        QStringLiteral("updateUrl:") + m_options.updateUrl,
        QStringLiteral("masterPid:") + m_options.masterPid,
        QStringLiteral("language:") + m_options.lang,
        QStringLiteral("masterMainwin:") + m_options.masterHwnd,
        QStringLiteral("masterLocalServer:") + m_options.masterLocalServer,
        QStringLiteral("logDirPath:") + m_options.logDirPath,
    };
    // Logged before the values are checked, so that a refused command line can be read in the log.
    qDebug().noquote() << QStringLiteral("parsed commaindline: ") + fields.join(QStringLiteral(", "));
    if (!m_options.checkValues(problem))
        return false;
    if (!initExeName()) {
        // initExeName() leaves the names alone when it fails; clearing them keeps a product found
        // by an earlier call from being used for backup paths.
        m_exeName.clear();
        m_productDirName.clear();
        m_productDir.clear();
        return false;
    }
    qDebug().noquote() << QStringLiteral("queryProductNameAndProductCode: productName:%1, productCode:%2")
                              .arg(m_productName, m_productCode);
    return true;
}

bool MainApplication::initExeName()
{
    qInfo("Init exe name.");
    const QFileInfo exe(m_options.exePath);
    if (!exe.isFile()) {
        qCritical("product exe path not exists.");
        return false;
    }
    m_exeName = exe.fileName();
    m_productDirName = exe.dir().dirName();
    m_productDir = exe.dir().absolutePath();
    return true;
}

bool MainApplication::parseConfig()
{
    // The settings lie beside the running program, so a run started from the backup folder reads
    // the copy that backupProduct() put there.
    const QString path = configFilePath();
    if (!QFile::exists(path)) {
        qCritical("config file not exists");
        return false;
    }
    m_config.read(path);
    qInfo().noquote() << QStringLiteral("parsed config: check_interval:%1,check_interval_after_user_cancel:%2,"
                                        "enable_proxy:%3,need_killed_processes_before_upgrade:%4")
                             .arg(m_config.checkInterval)
                             .arg(m_config.checkIntervalAfterUserCancel)
                             .arg(int(m_config.enableProxy))
                             .arg(m_config.needKilledProcessesBeforeUpgrade.join(QLatin1Char(',')));
    if (!m_config.isValid()) {
        qCritical("parsed config key invalid");
        return false;
    }
    // A key that cannot be read must not quietly turn the checks off.
    if (!m_config.isKeyValid()) {
        qCritical("package public key is invalid, it must be Base64 of a 32-byte key");
        return false;
    }
    return true;
}

void MainApplication::setProxy()
{
    // Applies to the whole process, to Qt network connections without a proxy of their own, so it
    // has to be set before downloads begin.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, m_config.proxyHost, m_config.proxyPort));
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    qInfo().noquote() << QStringLiteral("use http proxy, host:%1, port:%2").arg(proxy.hostName()).arg(proxy.port());
}

// The first non-empty answer is kept, so it stays the version read at that time even if the
// program file is replaced later. An empty answer is not kept and the file is read again.
QString MainApplication::productVersion()
{
    if (m_productVersion.isEmpty()) {
        m_productVersion = getProductVersion(*m_platform.versionResource, m_options.exePath);
        qInfo().noquote() << QStringLiteral("product version:%1").arg(m_productVersion);
    }
    return m_productVersion;
}

// The role picks a fixed upgrade code, under which the installed product is looked up. False for
// another role, for a product not found, and for one whose name or code is empty; in the last case
// the members have already been overwritten.
bool MainApplication::queryProductNameAndProductCode()
{
    if (m_options.role == QLatin1String("teacher"))
        m_upgradeCode = QStringLiteral("467454E3C73DDADEDCC5187B07CD7296");
    else if (m_options.role == QLatin1String("student"))
        m_upgradeCode = QStringLiteral("30CADEC7F9E9B1701770902BCC38A132");
    else
        return false;
    const std::optional<InstalledProducts::Product> product = m_platform.installedProducts->product(m_upgradeCode);
    if (!product)
        return false;
    m_productName = product->name;
    m_productCode = product->code;
    return !m_productName.isEmpty() && !m_productCode.isEmpty();
}

// Reads the updater's own program file on each call, unlike productVersion(), which is about the
// product and is kept.
QString MainApplication::selfProductVersion()
{
    return getProductVersion(*m_platform.versionResource, QDir(appDirPath()).absoluteFilePath(appName()));
}

// Created on first use with default values; initialize() gives it its file, and setters called
// before that have no path to write to.
HistoryConfig *MainApplication::historyConfig()
{
    if (!m_historyConfig)
        m_historyConfig = std::make_unique<HistoryConfig>();
    return m_historyConfig.get();
}

// The version, the key and the program name are handed over only when the object is created. A
// first call before parseConfig() and initExeName() would fix them while still unset.
UpdateInfoManager *MainApplication::updateInfoManager()
{
    if (!m_updateInfoManager) {
        m_updateInfoManager = std::make_unique<UpdateInfoManager>();
        m_updateInfoManager->setInstalledVersion(productVersion());
        // Packages are signed for the product program they install.
        m_updateInfoManager->setSignatureKey(m_config.publicKey(), m_exeName);
    }
    return m_updateInfoManager.get();
}

downloader::Downloader::Options MainApplication::downloadOptions() const
{
    downloader::Downloader::Options options;
    options.allowPlainHttp = m_config.allowPlainHttp;
    // The cap of 86400 seconds keeps the product within int: it gives 86400000 ms, whereas 3000000
    // seconds would give 3000000000, above the limit of 2147483647.
    options.inactivityTimeoutMs = int(qMin<uint>(m_config.downloadTimeoutSec, 24 * 3600) * 1000);
    return options;
}

// tcupdate_history.ini with role student becomes tcupdate_history_student.ini. The base name ends
// at the first dot, so a.tar.gz becomes a_student.tar.gz; a folder in front of the name is
// dropped.
QString MainApplication::perRoleFileName(const QString &fileName, const QString &role)
{
    const QFileInfo info(fileName);
    return QStringLiteral("%1_%2.%3").arg(info.baseName(), role, info.completeSuffix());
}

QDir MainApplication::dataDir() const
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // Creates the folder on each call, so that the lock, backup and history paths built on it have
    // a parent folder; a failure is not reported.
    QDir().mkpath(path);
    return QDir(path);
}

// Needs the name set by initExeName(); before that, backupDirOf() has to be given the name, as
// guardInstallation() does.
QString MainApplication::backupDir() const
{
    return backupDirOf(m_productDirName);
}

QString MainApplication::backupDirOf(const QString &productDirName) const
{
    return dataDir().absolutePath() + QLatin1Char('/') + productDirName + QStringLiteral("_backup");
}

QString MainApplication::backupExePath() const
{
    return backupDir() + QLatin1Char('/') + appName();
}

QString MainApplication::configFilePath() const
{
    return appDirPath() + QStringLiteral("/tcupdate.ini");
}

QString MainApplication::backupConfigFilePath() const
{
    return backupDir() + QStringLiteral("/tcupdate.ini");
}

QString MainApplication::patcherPath() const
{
    return appDirPath() + QStringLiteral("/hpatchz");
}

QString MainApplication::backupPatcherPath() const
{
    return backupDir() + QStringLiteral("/hpatchz");
}

QString MainApplication::historyFilePath() const
{
    return dataDir().absoluteFilePath(perRoleFileName(QStringLiteral("tcupdate_history.ini"), m_options.role));
}

QString MainApplication::appName() const
{
    return QCoreApplication::applicationName();
}

QString MainApplication::appDirPath() const
{
    return QCoreApplication::applicationDirPath();
}

QString MainApplication::appFilePath() const
{
    return QCoreApplication::applicationFilePath();
}

// Runs recognise each other by this exact name, which for uid 1000 ends in upgrade_1000. Changing
// its form would hide running updaters that still use the old one.
QString MainApplication::instanceServerName(const QString &actionWord)
{
    // Per user: another user's updater is no reason to stop, and its socket
    // must not stand in the way of ours.
    return QStringLiteral("tcupdate{194B6FAD-8D57-45D4-8953-FFC15C649BA8}%1_%2").arg(actionWord).arg(::getuid());
}

} // namespace app
