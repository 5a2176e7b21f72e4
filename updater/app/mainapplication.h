#pragma once

#include "app/updatercommandline.h"
#include "app/updaterconfig.h"
#include "downloader/downloader.h"
#include "runner/urlopener.h"

#include "approle.h"
#include "installedproducts.h"
#include "processcontrol.h"
#include "segmentprobe.h"
#include "versionresource.h"
#include "windowcontrol.h"

#include <QApplication>
#include <QDir>
#include <QTranslator>

#include <memory>

class HistoryConfig;
class QLocalServer;
class QThreadPool;
class SysVSegment;

namespace app {

class ProductBackup;
class UpdateInfoManager;
class UpgradeLock;

// What the updater asks of the operating system, chosen by main (the
// platform's implementations) or by a test (fakes).
struct Platform
{
    std::unique_ptr<ProcessControl> processControl;
    std::unique_ptr<VersionResource> versionResource;
    std::unique_ptr<WindowControl> windowControl;
    std::unique_ptr<SegmentProbe> segmentProbe;
    std::unique_ptr<InstalledProducts> installedProducts;
    std::unique_ptr<runner::UrlOpener> urlOpener;

    static Platform native();
};

// The updater's application object: the option values, the settings, the
// product's identity, the history and update-information records, the
// single-run guards and the one-thread worker pool that every part of a run
// shares. One per process; the constructor reads the command line.
class MainApplication : public QApplication, public AppRole
{
    Q_OBJECT
public:
    MainApplication(int &argc, char **argv, Platform platform);
    ~MainApplication() override;

    static MainApplication *instance();

    // The start-up checks; false ends the run with -1.
    bool initialize();
    // Releases the guards, so that the client may start again.
    void uninitialize();
    bool isUpgradeProcessRunning();
    void initLocalServer();
    void closeLocalServer();
    bool createSharedMemory();
    void releaseSharedMemory();
    // The hand-over of an upgrade to the copy in the backup folder.
    bool backupProduct();
    bool restartForRealUpgrade();
    void loadSkin();

    void parseCommandLine();
    // False, with the rule that failed in *problem when a value breaks one.
    bool checkCommandLine(QString *problem);
    bool initExeName();
    bool parseConfig();
    void setProxy();
    // The product program's version, read once it is known.
    QString productVersion();
    bool queryProductNameAndProductCode();
    QString selfProductVersion();

    QString mode() const { return m_options.mode; }
    QString action() const { return m_options.action; }
    QString role() const override { return m_options.role; }
    QString exeName() const { return m_exeName; }
    QString exePath() const { return m_options.exePath; }
    QString productDirName() const { return m_productDirName; }
    QString productDir() const { return m_productDir; }
    QString updateUrl() const { return m_options.updateUrl; }
    QString masterPid() const { return m_options.masterPid; }
    QString lang() const { return m_options.lang; }
    QString masterHwnd() const { return m_options.masterHwnd; }
    QString masterLocalServer() const { return m_options.masterLocalServer; }
    QString logDirPath() const { return m_options.logDirPath; }
    QString productName() const { return m_productName; }
    QString productCode() const { return m_productCode; }
    const UpdaterCommandLine &commandLine() const { return m_options; }
    const UpdaterConfig &config() const { return m_config; }
    uint checkInterval() const { return m_config.checkInterval; }
    uint checkIntervalAfterUserCancel() const { return m_config.checkIntervalAfterUserCancel; }
    QStringList needKilledProcessesBeforeUpgrade() const { return m_config.needKilledProcessesBeforeUpgrade; }
    bool isAnotherInstanceRunning() const { return m_anotherInstanceRunning; }
    // The run put back an unfinished upgrade, and its command line allows
    // nothing more: it ends there, with nothing failed.
    bool isRepairOnly() const { return m_repairOnly; }
    // An upgrade run found another upgrade of this installation under way.
    bool isUpgradeBusy() const { return m_upgradeBusy; }
    // The exit status of such a run.
    static constexpr int kUpgradeBusyStatus = 2;
    QThreadPool *threadPool() const { return m_threadPool; }

    HistoryConfig *historyConfig();
    UpdateInfoManager *updateInfoManager();
    // What the settings say about downloads.
    downloader::Downloader::Options downloadOptions() const;
    ProductBackup &productBackup();

    ProcessControl &processControl() const { return *m_platform.processControl; }
    VersionResource &versionResource() const { return *m_platform.versionResource; }
    WindowControl &windowControl() const { return *m_platform.windowControl; }
    InstalledProducts &installedProducts() const { return *m_platform.installedProducts; }
    runner::UrlOpener *urlOpener() const { return m_platform.urlOpener.get(); }

    QDir dataDir() const;
    QString backupDir() const;
    // The backup folder of a product folder of that name.
    QString backupDirOf(const QString &productDirName) const;
    QString backupExePath() const;
    QString configFilePath() const;
    QString backupConfigFilePath() const;
    QString patcherPath() const;
    QString backupPatcherPath() const;
    QString historyFilePath() const;
    QString appName() const;
    QString appDirPath() const;
    QString appFilePath() const;

    // "<base name>_<role>.<complete suffix>" of a per-role file name.
    static QString perRoleFileName(const QString &fileName, const QString &role);
    // The guard servers' names: one per action word, per user.
    static QString instanceServerName(const QString &actionWord);
    // How long a probe waits for a guard server to take the connection.
    void setProbeTimeoutMs(int ms) { m_probeTimeoutMs = ms; }

signals:
    void signal_activeUpgradeDialog();

private:
    enum class InstallationState { Ready, Repaired, Busy, Broken };
    // Before anything else: takes the upgrade lock of the installation and,
    // under it, puts back the product folder an interrupted upgrade left
    // half written.
    InstallationState guardInstallation();
    bool probe(const QString &actionWord);
    QLocalServer *listenOn(const QString &actionWord);
    bool handOver();
    void removeBackupUnlessInUse();

    Platform m_platform;
    UpdaterCommandLine m_options;
    UpdaterConfig m_config;
    QString m_exeName;
    QString m_productDirName;
    QString m_productDir;
    QString m_productVersion;
    QString m_upgradeCode;
    QString m_productName;
    QString m_productCode;
    std::unique_ptr<HistoryConfig> m_historyConfig;
    std::unique_ptr<UpdateInfoManager> m_updateInfoManager;
    std::unique_ptr<ProductBackup> m_productBackup;
    std::unique_ptr<UpgradeLock> m_upgradeLock;
    QLocalServer *m_checkUpdateServer = nullptr;
    QLocalServer *m_upgradeServer = nullptr;
    bool m_anotherInstanceRunning = false;
    bool m_upgradeBusy = false;
    bool m_repairOnly = false;
    bool m_anyGuardAnswered = false;
    std::unique_ptr<SysVSegment> m_sharedMemory;
    QThreadPool *m_threadPool;
    QTranslator m_translator;
    int m_probeTimeoutMs = 5000;
};

} // namespace app
