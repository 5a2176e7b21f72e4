#pragma once

#include "app/updateinfomanager.h"
#include "downloader/downloader.h"
#include "runner/mainrunner.h"
#include "runner/upgrader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFutureWatcher>

#include <functional>
#include <memory>

class HistoryConfig;
class InstalledProducts;
class ProcessControl;
class QThreadPool;

namespace app {
class MainApplication;
}

namespace ui {
class UpgradeDialogNew;
}

namespace runner {

class UrlOpener;

// The install task: ends the client, downloads the upgrade package (or the
// full one), applies it, restores the product folder from the backup when
// applying fails or the user cancels, falls from the upgrade package to the
// full package, shows the outcome and, at the user's word, starts the client
// again. The backup is trusted only when it is complete; it is kept, marked
// in use, whenever the run may leave the product folder half written.
class UpgradeRunner : public MainRunner, public downloader::Downloader::Delegate, public Upgrader::Delegate
{
    Q_OBJECT
public:
    enum Result {
        Succeeded = 0,
        Pending = 1,
        NotStarted = 2,
        Cancelled = 3,
        DownloadFailed = 4,
        ApplyFailed = 7,
        CancelFailed = 8,
        RestoreFailed = 9,
        ClosedWhileCancelling = 11,
    };

    // What the task takes from the application, in one place, so that a
    // test can hand in its own.
    struct Inputs
    {
        QString role;
        QString exeName;
        QString exePath;
        QString productDir;
        QString backupDir;
        QString dataDir;
        QString productVersion;
        QStringList needKilledProcesses;
        HistoryConfig *history = nullptr;
        app::UpdateInfoManager *updateInfoManager = nullptr;
        QThreadPool *pool = nullptr;
        ProcessControl *processControl = nullptr;
        InstalledProducts *installedProducts = nullptr;
        UrlOpener *urlOpener = nullptr;
        downloader::Downloader::Options downloadOptions;
        QString patcherPath;
        // Releases the single-run guards, so that the client may start.
        std::function<void()> releaseGuards = [] {
        };
        // Starts the client program with no arguments.
        std::function<bool(const QString &program)> startClient;
        // Puts the backup back over the product folder.
        std::function<bool(const QString &productDir, const QString &backupDir)> restore;
        std::function<QDateTime()> now = [] {
            return QDateTime::currentDateTime();
        };
        // Ends the event loop, and with it the run.
        std::function<void()> quit = [] {
            QCoreApplication::quit();
        };

        static Inputs fromApplication(app::MainApplication &application);
    };

    explicit UpgradeRunner(const Inputs &inputs);
    ~UpgradeRunner() override;

    bool initialize() override;
    int run() override;

    // Everything run does before the event loop: history, window, ending
    // the client, the first pass of the state loop.
    void begin();
    void showUpgradeProgress();
    bool beforeUpgrade();
    bool afterUpgrade();
    void postUpgrade();
    void writeDisplayVersion();
    void writeInstallerVersion();
    void reportResult(int result);

    bool start();
    int doloop(int result);
    bool cancel();

    void onDownloadProgress(qint64 received, qint64 total) override;
    void onDownloadComplete(bool success) override;
    void onDownloadCancelled() override;
    void onUpgradeProgress(int done, int total) override;
    void onUpgradeComplete(bool success) override;
    void onUpgradeFallback(bool success) override;

    ui::UpgradeDialogNew *dialog() const { return m_dialog.get(); }
    QString upgradePackagePath() const { return m_upgradePackagePath; }
    QString fullPackagePath() const { return m_fullPackagePath; }
    // Where packages and their work folders go: a folder of their own.
    QString packagesDir() const;

    // The restore the product uses: the backup put back only when complete.
    static bool restoreFromBackup(const QString &productDir, const QString &backupDir);

signals:
    // The state loop has ended with this result.
    void upgradeFinished(int result);

public slots:
    void onActiveDialog();

private slots:
    void onCancel();
    void onOpenMaster();
    void onManualUpgrade();
    void onDialogClosed();
    void onFallbackComplete();

private:
    int runState(int state, int result, int enteredWith);
    int tryFullPackage();
    bool startRequest(const QUrl &url, const QString &path);
    bool startUpgrade(Upgrader *upgrader, const QString &packagePath, app::UpdateInfoManager::PackageInfo *package,
                      int expectedMs);
    bool startRestore(Upgrader *upgrader);
    QString localPackagePath(const app::UpdateInfoManager::PackageInfo *package, const QString &fixedName) const;
    // The downloaded file against the document's digest.
    bool downloadedFileMatches() const;

    int downloadUpgradePackage();
    int downloadUpgradePackageComplete(int result);
    int downloadFullPackage();
    int downloadFullPackageComplete(int result);
    int upgradeUpgradePackage();
    int upgradeUpgradePackageComplete(int result);
    int upgradeFullPackage();
    int upgradeFullPackageComplete(int result);
    int fallbackUpgradePackage();
    int fallbackUpgradePackageComplete(int result);
    int fallbackFullPackage();
    int fallbackFullPackageComplete(int result);

    Inputs m_inputs;
    std::unique_ptr<ui::UpgradeDialogNew> m_dialog;
    std::unique_ptr<QFutureWatcher<bool>> m_fallbackWatcher;
    std::unique_ptr<downloader::Downloader> m_downloader;
    std::unique_ptr<Upgrader> m_upgradePackageUpgrader;
    std::unique_ptr<Upgrader> m_fullPackageUpgrader;
    app::UpdateInfoManager::PackageInfo *m_upgradePackage = nullptr;
    app::UpdateInfoManager::PackageInfo *m_fullPackage = nullptr;
    QString m_upgradePackagePath;
    QString m_fullPackagePath;
    bool m_incremental = false;
    bool m_cancelRequested = false;
    bool m_windowClosed = false;
    int m_nextState = 0;
    int m_currentState = 0;
    // The product folder holds a whole version: nothing written yet, or
    // written completely, or restored.
    bool m_productWhole = true;
};

} // namespace runner
