#include "upgraderunner.h"

#include "app/historyconfig.h"
#include "app/mainapplication.h"
#include "app/productbackup.h"
#include "downloader/packagedownloader.h"
#include "runner/urlopener.h"
#include "ui/upgradedialognew.h"
#include "utility/fileutils.h"
#include "utility/processutils.h"

#include "installedproducts.h"
#include "patchpackage.h"
#include "processcontrol.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QProcess>
#include <QThreadPool>
#include <QtConcurrent>

namespace runner {

namespace {

constexpr int kUpgradePackageMs = 1000;
constexpr int kFullPackageMs = 5000;

// Lets go of an object that may be on the call stack of its own signal.
template<typename T> void dropLater(std::unique_ptr<T> &owned)
{
    if (owned)
        owned.release()->deleteLater();
}

QString uninstallKeyFor(const QString &role)
{
    if (role == QLatin1String("teacher"))
        return QStringLiteral("OrbiClient_Teacher");
    if (role == QLatin1String("student"))
        return QStringLiteral("OrbiClient_Student");
    return QString();
}

} // namespace

UpgradeRunner::Inputs UpgradeRunner::Inputs::fromApplication(app::MainApplication &application)
{
    Inputs inputs;
    inputs.role = application.role();
    inputs.exeName = application.exeName();
    inputs.exePath = application.exePath();
    inputs.productDir = application.productDir();
    inputs.backupDir = application.backupDir();
    inputs.dataDir = application.dataDir().absolutePath();
    inputs.productVersion = application.productVersion();
    inputs.needKilledProcesses = application.needKilledProcessesBeforeUpgrade();
    inputs.history = application.historyConfig();
    inputs.updateInfoManager = application.updateInfoManager();
    inputs.pool = application.threadPool();
    inputs.processControl = &application.processControl();
    inputs.installedProducts = &application.installedProducts();
    inputs.urlOpener = application.urlOpener();
    inputs.downloadOptions = application.downloadOptions();
    inputs.patcherPath = application.patcherPath();
    inputs.releaseGuards = [&application] {
        application.uninitialize();
    };
    inputs.startClient = [](const QString &program) {
        return QProcess::startDetached(program, QStringList());
    };
    inputs.restore = &UpgradeRunner::restoreFromBackup;
    return inputs;
}

UpgradeRunner::UpgradeRunner(const Inputs &inputs)
    : m_inputs(inputs)
{
    if (!m_inputs.restore)
        m_inputs.restore = &UpgradeRunner::restoreFromBackup;
    if (!m_inputs.startClient)
        m_inputs.startClient = [](const QString &program) {
            return QProcess::startDetached(program, QStringList());
        };
}

UpgradeRunner::~UpgradeRunner()
{
    // A restore still running finishes on the pool before its watcher goes.
    if (m_fallbackWatcher)
        m_fallbackWatcher->waitForFinished();
    m_fullPackageUpgrader.reset();
    m_upgradePackageUpgrader.reset();
    m_downloader.reset();
    m_fallbackWatcher.reset();
    m_dialog.reset();
}

bool UpgradeRunner::restoreFromBackup(const QString &productDir, const QString &backupDir)
{
    return app::ProductBackup(productDir, backupDir).restore();
}

QString UpgradeRunner::packagesDir() const
{
    return QDir(m_inputs.dataDir).absoluteFilePath(QStringLiteral("packages"));
}

bool UpgradeRunner::initialize()
{
    qInfo("upgrade runner initialize");
    QGuiApplication::setQuitOnLastWindowClosed(true);
    const QString path
        = QDir(m_inputs.dataDir)
              .absoluteFilePath(app::MainApplication::perRoleFileName(QStringLiteral("update.json"), m_inputs.role));
    if (!m_inputs.updateInfoManager->parseUpdateInfo(path)) {
        qCritical("parse updateinfo config error");
        return false;
    }
    m_upgradePackage = m_inputs.updateInfoManager->upgradePackage(m_inputs.productVersion);
    m_fullPackage = m_inputs.updateInfoManager->fullPackage();
    if (!m_fullPackage) {
        qCritical("updateinfo config doesn't have full package info");
        return false;
    }
    return true;
}

void UpgradeRunner::begin()
{
    m_inputs.history->setLastUpgradeTime(m_inputs.now());
    m_inputs.history->setCancelled(false);
    showUpgradeProgress();
    beforeUpgrade();
    if (!start()) {
        qCritical("upgrade runner start failed");
        afterUpgrade();
    }
}

int UpgradeRunner::run()
{
    qInfo("upgrade runner run");
    begin();
    const int result = QApplication::exec();
    postUpgrade();
    return result;
}

void UpgradeRunner::showUpgradeProgress()
{
    qInfo("upgrade runner showUpgradeProgress");
    m_dialog = std::make_unique<ui::UpgradeDialogNew>();
    m_dialog->resize(400, 351);
    m_dialog->setWindowIcon(QIcon(m_inputs.role == QLatin1String("teacher") ? QStringLiteral(":/icon-teacher.ico")
                                                                            : QStringLiteral(":/icon-student.ico")));
    connect(m_dialog.get(), &ui::UpgradeDialogNew::cancelUpgrade, this, &UpgradeRunner::onCancel);
    connect(m_dialog.get(), &ui::UpgradeDialogNew::openMaster, this, &UpgradeRunner::onOpenMaster);
    connect(m_dialog.get(), &ui::UpgradeDialogNew::manualUpgrade, this, &UpgradeRunner::onManualUpgrade);
    connect(m_dialog.get(), &ui::UpgradeDialogNew::dialogClosed, this, &UpgradeRunner::onDialogClosed);
    m_dialog->show();
    m_dialog->activateWindow();
    m_dialog->raise();
}

bool UpgradeRunner::beforeUpgrade()
{
    qInfo("before upgrade.");
    // The client of this installation only: another installation's client
    // of the same name goes on.
    m_inputs.processControl->killProcessByPath(m_inputs.exePath);
    for (const QString &name : m_inputs.needKilledProcesses)
        m_inputs.processControl->killProcessByName(name.trimmed());
    return true;
}

bool UpgradeRunner::afterUpgrade()
{
    qInfo("after upgrade.");
    m_inputs.releaseGuards();
    return true;
}

void UpgradeRunner::postUpgrade()
{
    qInfo("upgrade runner post upgrade");
    if (m_upgradePackageUpgrader)
        m_upgradePackageUpgrader->postUpgrade();
    if (m_fullPackageUpgrader)
        m_fullPackageUpgrader->postUpgrade();
    utility::removeFile(m_upgradePackagePath);
    utility::removeFile(m_fullPackagePath);
    utility::removeDirectory(packagesDir());
    // The backup may be the only good copy of the product: it goes only
    // when the product folder is whole.
    app::ProductBackup backup(m_inputs.productDir, m_inputs.backupDir);
    if (m_productWhole) {
        backup.remove();
    } else {
        qCritical().noquote()
            << QStringLiteral("backup kept, the product folder may be unfinished, path:%1").arg(m_inputs.backupDir);
    }
}

void UpgradeRunner::writeDisplayVersion()
{
    const QString key = uninstallKeyFor(m_inputs.role);
    if (!key.isEmpty())
        m_inputs.installedProducts->setDisplayVersion(key, m_inputs.updateInfoManager->version());
}

void UpgradeRunner::writeInstallerVersion()
{
    if (app::MainApplication *application = app::MainApplication::instance()) {
        if (!application->productCode().isEmpty())
            m_inputs.installedProducts->setDisplayVersion(application->productCode(),
                                                          m_inputs.updateInfoManager->version());
    }
}

void UpgradeRunner::reportResult(int result)
{
    qInfo().noquote() << QStringLiteral("upgrade runner reportResult, result:%1").arg(result);
}

// --- callbacks and slots --------------------------------------------------

void UpgradeRunner::onDownloadProgress(qint64 received, qint64 total)
{
    if (total <= 0 || !m_dialog)
        return;
    m_dialog->setProgress(int(double(received) / double(total) * 60));
}

bool UpgradeRunner::downloadedFileMatches() const
{
    const bool upgrade = m_currentState == 1;
    const app::UpdateInfoManager::PackageInfo *package = upgrade ? m_upgradePackage : m_fullPackage;
    const QString path = upgrade ? m_upgradePackagePath : m_fullPackagePath;
    const QByteArray digest = patch::fileSha256Hex(path);
    if (package && digest == package->sha256.toLatin1())
        return true;
    qCritical().noquote() << QStringLiteral("upgrade runner package digest mismatch, path:%1, expected:%2, got:%3")
                                 .arg(path, package ? package->sha256 : QString(), QString::fromLatin1(digest));
    utility::removeFile(path);
    return false;
}

void UpgradeRunner::onDownloadComplete(bool success)
{
    qInfo().noquote() << QStringLiteral("upgrade runner on download complete, result:%1").arg(int(success));
    // A package is applied only as the document describes it.
    if (success && !m_cancelRequested && !downloadedFileMatches())
        success = false;
    doloop(success ? Succeeded : DownloadFailed);
}

void UpgradeRunner::onDownloadCancelled()
{
    qInfo("upgrade runner on download cancelled");
    doloop(Cancelled);
}

void UpgradeRunner::onUpgradeProgress(int done, int total)
{
    if (total <= 0 || !m_dialog)
        return;
    m_dialog->setProgress(qMin(99, int(double(done) / double(total) * 40 + 60)));
}

void UpgradeRunner::onUpgradeComplete(bool success)
{
    qInfo().noquote() << QStringLiteral("upgrade runner on ungrade complete, result:%1").arg(int(success));
    // A patch started and ended: the product folder is whole only if it worked.
    m_productWhole = success;
    doloop(success ? Succeeded : ApplyFailed);
}

void UpgradeRunner::onUpgradeFallback(bool success)
{
    qInfo().noquote() << QStringLiteral("upgrade runner on ungrade fallback, result:%1").arg(int(success));
    m_productWhole = success;
    doloop(success ? Succeeded : RestoreFailed);
}

void UpgradeRunner::onFallbackComplete()
{
    qInfo("upgrade runner on fallback complete");
    const bool restored = m_fallbackWatcher && m_fallbackWatcher->result();
    m_productWhole = restored;
    doloop(restored ? Succeeded : RestoreFailed);
}

void UpgradeRunner::onCancel()
{
    qInfo("upgrade runner on cancel");
    m_inputs.history->setCancelled(true);
    cancel();
}

void UpgradeRunner::onDialogClosed()
{
    qInfo("upgrade runner on dialog closed");
    if (m_windowClosed)
        return;
    m_windowClosed = true;
    cancel();
}

void UpgradeRunner::onOpenMaster()
{
    qInfo("upgrade runner on open master");
    m_inputs.releaseGuards();
    m_inputs.startClient(m_inputs.exePath);
    m_inputs.quit();
}

void UpgradeRunner::onManualUpgrade()
{
    qInfo("upgrade runner on manual upgrade");
    // The address comes from the document: only a web page is opened.
    const QUrl url(m_inputs.updateInfoManager->productUrl());
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        m_inputs.urlOpener->openUrl(url);
    else
        qCritical().noquote()
            << QStringLiteral("upgrade runner manual page not opened, not a web address:%1").arg(url.toString());
    m_inputs.quit();
}

void UpgradeRunner::onActiveDialog()
{
    if (!m_dialog)
        return;
    qInfo("another process try to run. active this.");
    m_dialog->show();
    m_dialog->activateWindow();
    m_dialog->raise();
}

// --- the state loop ---------------------------------------------------------

bool UpgradeRunner::start()
{
    m_nextState = m_upgradePackage ? 1 : 3;
    qInfo().noquote() << QStringLiteral("upgrade runner start, next_state:%1").arg(m_nextState);
    const int result = doloop(Succeeded);
    if (result == Succeeded || result == Pending)
        return true;
    qCritical().noquote() << QStringLiteral("upgrade runner start doloop failed, result:%1").arg(result);
    return false;
}

int UpgradeRunner::doloop(int result)
{
    int r = result;
    do {
        const int state = m_nextState;
        m_currentState = state;
        m_nextState = 0;
        qInfo().noquote() << QStringLiteral("upgrade runner doloop, state:%1, result:%2").arg(state).arg(result);
        r = runState(state, r, result);
    } while (r != Pending && m_nextState != 0);
    if (m_nextState != 0)
        return r;

    bool quit = false;
    if (r == Succeeded) {
        m_dialog->showUpgradeResult(true);
        writeDisplayVersion();
    } else if (r == Cancelled || r == CancelFailed) {
        if (m_windowClosed) {
            r = ClosedWhileCancelling;
            quit = true;
        } else {
            m_dialog->showCancelResult(r == Cancelled);
        }
    } else {
        m_dialog->showUpgradeResult(false);
    }
    afterUpgrade();
    reportResult(r);
    qInfo().noquote() << QStringLiteral("upgrade runner doloop complete, result:%1").arg(r);
    m_inputs.history->setLastUpgradeStatus(r);
    // The mark goes only with a whole product folder.
    if (m_productWhole)
        app::ProductBackup(m_inputs.productDir, m_inputs.backupDir).clearInUse();
    emit upgradeFinished(r);
    if (quit)
        m_inputs.quit();
    return r;
}

int UpgradeRunner::runState(int state, int result, int enteredWith)
{
    switch (state) {
    case 1:
        return downloadUpgradePackage();
    case 2:
        return downloadUpgradePackageComplete(result);
    case 3:
        return downloadFullPackage();
    case 4:
        return downloadFullPackageComplete(result);
    case 5:
        return upgradeUpgradePackage();
    case 6:
        return upgradeUpgradePackageComplete(result);
    case 7:
        return upgradeFullPackage();
    case 8:
        return upgradeFullPackageComplete(result);
    case 9:
        return fallbackUpgradePackage();
    case 10:
        return fallbackUpgradePackageComplete(enteredWith);
    case 11:
        return fallbackFullPackage();
    case 12:
        return fallbackFullPackageComplete(enteredWith);
    default:
        return result;
    }
}

bool UpgradeRunner::cancel()
{
    m_cancelRequested = true;
    qInfo().noquote() << QStringLiteral("upgrade runner cancel, current_state:%1, next_state:%2")
                             .arg(m_currentState)
                             .arg(m_nextState);
    if ((m_currentState == 1 || m_currentState == 3) && m_downloader)
        return m_downloader->cancel();
    return false;
}

int UpgradeRunner::tryFullPackage()
{
    qInfo("upgrade runner try full package");
    m_nextState = 3;
    return Succeeded;
}

QString UpgradeRunner::localPackagePath(const app::UpdateInfoManager::PackageInfo *package,
                                        const QString &fixedName) const
{
    const QString name = QUrl(package->downloadUrl, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
    const QString base = QFileInfo(name).completeBaseName();
    // A name the server gives must neither leave the packages folder nor
    // make the package its own work folder.
    const bool usable = !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !base.isEmpty()
        && base != QLatin1String(".") && base != QLatin1String("..") && base != name;
    return packagesDir() + QLatin1Char('/') + (usable ? name : fixedName);
}

bool UpgradeRunner::startRequest(const QUrl &url, const QString &path)
{
    qInfo().noquote() << QStringLiteral("upgrade runner start request, url:%1, path%2").arg(url.toString(), path);
    QDir().mkpath(packagesDir());
    dropLater(m_downloader);
    m_downloader.reset(downloader::Downloader::create(downloader::Downloader::Package));
    m_downloader->setOptions(m_inputs.downloadOptions);
    if (auto *package = dynamic_cast<downloader::PackageDownloader *>(m_downloader.get()))
        package->setThreadPool(m_inputs.pool);
    if (!m_downloader->initialize(std::dynamic_pointer_cast<downloader::Downloader::Delegate>(shared_from_this()), url,
                                  path)) {
        qCritical("upgrade runner init downloader error");
        return false;
    }
    if (!m_downloader->run()) {
        qCritical("upgrade runner run downloader error");
        return false;
    }
    return true;
}

bool UpgradeRunner::startUpgrade(Upgrader *upgrader, const QString &packagePath,
                                 app::UpdateInfoManager::PackageInfo *package, int expectedMs)
{
    qInfo().noquote() << QStringLiteral("upgrade runner start upgrade, package dir:%1").arg(packagePath);
    upgrader->setPaths(m_inputs.productDir, m_inputs.patcherPath);
    if (!upgrader->initialize(std::dynamic_pointer_cast<Upgrader::Delegate>(shared_from_this()), packagePath, package,
                              expectedMs)) {
        qCritical("upgrade runner init upgrader error");
        return false;
    }
    // From here the product folder may be written: the backup is the only
    // sure copy until the run ends with a whole product folder.
    app::ProductBackup(m_inputs.productDir, m_inputs.backupDir).markInUse();
    m_productWhole = false;
    if (!upgrader->run()) {
        qCritical("upgrade runner run upgrader error");
        return false;
    }
    return true;
}

bool UpgradeRunner::startRestore(Upgrader *upgrader)
{
    upgrader->fallback();
    dropLater(m_fallbackWatcher);
    m_fallbackWatcher = std::make_unique<QFutureWatcher<bool>>();
    connect(m_fallbackWatcher.get(), &QFutureWatcher<bool>::finished, this, &UpgradeRunner::onFallbackComplete);
    // The task gets copies of what it needs and touches nothing of the runner.
    m_fallbackWatcher->setFuture(QtConcurrent::run(m_inputs.pool,
                                                   [restore = m_inputs.restore, product = m_inputs.productDir,
                                                    backup = m_inputs.backupDir] { return restore(product, backup); }));
    return true;
}

// --- the twelve steps -------------------------------------------------------

int UpgradeRunner::downloadUpgradePackage()
{
    qInfo("upgrade runner download upgrade pakcage");
    const QString offered = m_inputs.updateInfoManager->version();
    if (m_inputs.productVersion != m_upgradePackage->versionRequired
        || compareVersion(m_inputs.productVersion, offered) >= 0) {
        qCritical("upgrade runner upgrade package version not match");
        return tryFullPackage();
    }
    m_upgradePackagePath = localPackagePath(m_upgradePackage, QStringLiteral("upgrade.pkg"));
    if (!startRequest(QUrl(m_upgradePackage->downloadUrl, QUrl::TolerantMode), m_upgradePackagePath)) {
        qCritical("upgrade runner downloadupgrade package start request failed");
        return tryFullPackage();
    }
    m_nextState = 2;
    return Pending;
}

int UpgradeRunner::downloadUpgradePackageComplete(int result)
{
    qInfo().noquote() << QStringLiteral("upgrade runner downloadupgrade package complete, result:%1").arg(result);
    if (m_cancelRequested)
        return Cancelled;
    if (result != Succeeded) {
        m_dialog->showIncrementalFailed();
        return tryFullPackage();
    }
    m_nextState = 5;
    return result;
}

int UpgradeRunner::downloadFullPackage()
{
    qInfo("upgrade runner download full pakcage");
    if (compareVersion(m_inputs.productVersion, m_inputs.updateInfoManager->version()) >= 0) {
        qCritical("upgrade runner download full package version not match");
        return NotStarted;
    }
    m_fullPackagePath = localPackagePath(m_fullPackage, QStringLiteral("full.pkg"));
    if (!startRequest(QUrl(m_fullPackage->downloadUrl, QUrl::TolerantMode), m_fullPackagePath)) {
        qCritical("upgrade runner download full package start request failed");
        return NotStarted;
    }
    m_nextState = 4;
    return Pending;
}

int UpgradeRunner::downloadFullPackageComplete(int result)
{
    qInfo().noquote() << QStringLiteral("upgrade runner download full package complete, result:%1").arg(result);
    if (m_cancelRequested)
        return Cancelled;
    if (result != Succeeded)
        return result;
    m_nextState = 7;
    return Succeeded;
}

int UpgradeRunner::upgradeUpgradePackage()
{
    qInfo("upgrade runner upgrade upgrade package");
    m_incremental = true;
    dropLater(m_upgradePackageUpgrader);
    m_upgradePackageUpgrader = std::make_unique<Upgrader>();
    if (!startUpgrade(m_upgradePackageUpgrader.get(), m_upgradePackagePath, m_upgradePackage, kUpgradePackageMs)) {
        qCritical("upgrade runner upgrade package start upgrade failed");
        return tryFullPackage();
    }
    m_nextState = 6;
    return Pending;
}

int UpgradeRunner::upgradeUpgradePackageComplete(int result)
{
    qInfo().noquote() << QStringLiteral("upgrade runner upgrade upgrade package complete, result:%1").arg(result);
    utility::removeFile(m_upgradePackagePath);
    if (m_cancelRequested || result != Succeeded) {
        if (!m_cancelRequested)
            m_dialog->showIncrementalFailed();
        m_nextState = 9;
        return Succeeded;
    }
    m_incremental = false;
    return Succeeded;
}

int UpgradeRunner::upgradeFullPackage()
{
    qInfo("upgrade runner upgrade full package");
    m_incremental = false;
    dropLater(m_fullPackageUpgrader);
    m_fullPackageUpgrader = std::make_unique<Upgrader>();
    if (!startUpgrade(m_fullPackageUpgrader.get(), m_fullPackagePath, m_fullPackage, kFullPackageMs)) {
        qCritical("upgrade runner full package start upgrade failed");
        return NotStarted;
    }
    m_nextState = 8;
    return Pending;
}

int UpgradeRunner::upgradeFullPackageComplete(int result)
{
    qInfo().noquote() << QStringLiteral("upgrade runner upgrade full package complete, result:%1").arg(result);
    utility::removeFile(m_fullPackagePath);
    if (m_cancelRequested || result != Succeeded) {
        m_nextState = 11;
        return Succeeded;
    }
    return result;
}

int UpgradeRunner::fallbackUpgradePackage()
{
    qInfo("upgrade runner fallback upgrade package");
    if (!m_upgradePackageUpgrader) {
        qCritical("upgrade runner fallback upgrade package init error");
        return NotStarted;
    }
    startRestore(m_upgradePackageUpgrader.get());
    m_nextState = 10;
    return Pending;
}

int UpgradeRunner::fallbackUpgradePackageComplete(int result)
{
    qInfo().noquote() << QStringLiteral("upgrade runner fallback upgrade package complete, result:%1").arg(result);
    if (m_cancelRequested)
        return result == Succeeded ? Cancelled : CancelFailed;
    if (m_incremental)
        return tryFullPackage();
    return result == Succeeded ? ApplyFailed : RestoreFailed;
}

int UpgradeRunner::fallbackFullPackage()
{
    qInfo("upgrade runner fallback full package");
    if (!m_fullPackageUpgrader) {
        qCritical("upgrade runner fallback fullpackage init error");
        return NotStarted;
    }
    startRestore(m_fullPackageUpgrader.get());
    m_nextState = 12;
    return Pending;
}

int UpgradeRunner::fallbackFullPackageComplete(int result)
{
    qInfo().noquote() << QStringLiteral("upgrade runner fallback full package complete, result:%1").arg(result);
    if (m_cancelRequested)
        return result == Succeeded ? Cancelled : CancelFailed;
    return result == Succeeded ? ApplyFailed : RestoreFailed;
}

} // namespace runner
