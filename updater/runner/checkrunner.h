#pragma once

#include "downloader/downloader.h"
#include "runner/mainrunner.h"

#include <QDateTime>

#include <functional>
#include <memory>

class HistoryConfig;
class ProcessControl;
class WindowControl;

namespace app {
class MainApplication;
class UpdateInfoManager;
} // namespace app

namespace ui {
class CheckUpdateDialog;
}

namespace runner {

// The check task: fetches the update-information document, decides whether
// the client must be told, and tells it with one UpdateInfo message over the
// local-socket link.
class CheckRunner : public MainRunner, public downloader::Downloader::Delegate
{
    Q_OBJECT
public:
    // What the task takes from the application, gathered in one place so
    // that a test can hand in its own.
    struct Inputs
    {
        QString mode;
        QString role;
        QString lang;
        QString exePath;
        QString updateUrl;
        QString masterPid;
        QString masterHwnd;
        QString masterLocalServer;
        QString productVersion;
        uint checkInterval = 0;
        uint checkIntervalAfterUserCancel = 0;
        QString dataDir;
        HistoryConfig *history = nullptr;
        app::UpdateInfoManager *updateInfoManager = nullptr;
        downloader::Downloader::Options downloadOptions;
        ProcessControl *processControl = nullptr;
        WindowControl *windowControl = nullptr;
        QString updaterProgram; // started again for an upgrade
        std::function<QDateTime()> now = [] {
            return QDateTime::currentDateTime();
        };
        int ioTimeoutMs = 30000; // each wait of a send to the client after connecting

        static Inputs fromApplication(app::MainApplication &application);
    };

    explicit CheckRunner(const Inputs &inputs);
    ~CheckRunner() override;

    bool initialize() override;
    int run() override;
    void onDownloadComplete(bool success) override;

    bool startDownload();
    bool parseUpdateInfo();
    bool checkNeedUpdate() const;
    bool shouldNotify();
    void notifyToMaster();
    // The route of the check's own dialog; no flow opens it.
    void showCheckUpdateDialog();
    bool closeMaster();
    void restartSelfForUpgrade();

    bool needUpdate() const { return m_needUpdate; }
    bool isForceUpdate() const { return m_isForceUpdate; }
    QString targetVersion() const { return m_targetVersion; }
    QString downloadPath() const { return m_downloadPath; }
    ui::CheckUpdateDialog *dialog() const { return m_dialog.get(); }

public slots:
    void onAccept();
    void onReject();

private:
    Inputs m_inputs;
    bool m_isManual = false;
    bool m_historyExists = false;
    bool m_cancelled = false;
    bool m_isForceUpdate = false;
    bool m_needUpdate = false;
    uint m_checkIntervalAfterUserCancel = 0;
    uint m_checkInterval = 0;
    QDateTime m_lastNotifyTime;
    QString m_downloadPath;
    QString m_productVersion;
    QString m_targetVersion;
    QString m_displayContent;
    QString m_masterPid;
    QString m_lang;
    std::unique_ptr<downloader::Downloader> m_downloader;
    std::unique_ptr<ui::CheckUpdateDialog> m_dialog;
};

} // namespace runner
