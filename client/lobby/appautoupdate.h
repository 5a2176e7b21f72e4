#pragma once

#include "appautoupdateform.h"
#include "updateinfo.h"
#include "versionentity.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class ProcessControl;
class QMovie;
class QUrl;
class TavroHttp;
class UpdateController;
class Updater;
class nyReply;

// What an update page reaches outside itself; empty members take the
// process's own (the update controller, the platform's process control,
// quitting the application, the desktop's URL handler, the running program).
struct AppAutoUpdateEnvironment
{
    UpdateController *controller = nullptr;
    ProcessControl *processControl = nullptr;
    std::function<void()> quit;
    std::function<bool(const QUrl &)> openUrl;
    QString programPath;
};

// The client's update page: an overlay over the web shell window that checks
// for a new version, shows the release notes, and either hands the upgrade to
// the updater program (when the installer check names an updater
// configuration) or downloads the installer, checks its digest and starts it.
class AppAutoUpdate : public QWidget
{
    Q_OBJECT
public:
    // The recorder program stopped before the client quits for an update.
    static const QString kRecorderProgram;

    using Environment = AppAutoUpdateEnvironment;

    AppAutoUpdate(QWidget *parent, bool autoCheck, Environment environment = Environment());
    ~AppAutoUpdate() override;

    // Removes installers "Orbi*.exe" in the installer folder whose version
    // is not newer than the client's own (or does not parse), never the
    // running program itself.
    void deleteOldPackage();

    // The release notes as the page shows them: one paragraph per line.
    static QString notesDocument(const QStringList &lines);

signals:
    void sigGetNewVersion();
    void sigClickedUpdate();

public slots:
    void on_btnCheck_clicked();
    void on_btnRetryCheck_clicked();
    void on_btnUpdate_clicked();
    void on_btnRetryUpdate_clicked();
    void on_btnInstall_clicked();
    void on_btnLatest_clicked();
    void on_btnIgnore_clicked();
    void slotCloseWidget();

    void onUpdaterGetNewVersion(bool isSuccess, const QString &errorMessage, const VersionEntity &newVersion);
    void onCheckUpdateResult(const UpdateInfo &updateInfo);
    void onDownloaderProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onDownloaderFinished(bool isSuccess, const QString &error);
    void onCheckUpdateFailed();
    void onStartPageLoadFinished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyScreenScale();
    void showCheckFailed();
    void showUpToDate();
    void showOffer(const QStringList &notes, bool force);
    void showDownloadFailed(const QString &error);
    // The downloaded installer's digest was checked: offered for install, or removed.
    void onInstallerChecked(const QString &path, bool matches);
    void closePage();
    // Ends a running installer download and removes its partial file.
    void stopDownload();
    void maybeShowFailedPopup();
    void showAutoUpdateFailedPopup();
    void openManualDownload();
    void stopRecorderAndQuit();
    UpdateController *controller() const;

    AppAutoUpdateForm m_form;
    QString m_installerPath;
    Updater *m_updater = nullptr;
    VersionEntity m_version;
    QMovie *m_movie = nullptr;
    TavroHttp *m_http;
    QPointer<nyReply> m_download;
    bool m_autoCheck;
    bool m_checkFailed = false;
    bool m_startPageLoaded = false;
    Environment m_environment;
    std::unique_ptr<ProcessControl> m_ownProcessControl;
};
