#include "checkrunner.h"

#include "app/historyconfig.h"
#include "app/mainapplication.h"
#include "app/updateinfomanager.h"
#include "app/updatercommandline.h"
#include "ui/checkupdatedialog.h"
#include "utility/processutils.h"

#include "jsonwriter.h"
#include "localclientwrapper.h"
#include "processcontrol.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QVersionNumber>

namespace runner {

CheckRunner::Inputs CheckRunner::Inputs::fromApplication(app::MainApplication &application)
{
    Inputs inputs;
    inputs.mode = application.mode();
    inputs.role = application.role();
    inputs.lang = application.lang();
    inputs.exePath = application.exePath();
    inputs.updateUrl = application.updateUrl();
    inputs.masterPid = application.masterPid();
    inputs.masterHwnd = application.masterHwnd();
    inputs.masterLocalServer = application.masterLocalServer();
    inputs.productVersion = application.productVersion();
    inputs.checkInterval = application.checkInterval();
    inputs.checkIntervalAfterUserCancel = application.checkIntervalAfterUserCancel();
    inputs.dataDir = application.dataDir().absolutePath();
    inputs.history = application.historyConfig();
    inputs.updateInfoManager = application.updateInfoManager();
    inputs.downloadOptions = application.downloadOptions();
    inputs.processControl = &application.processControl();
    inputs.windowControl = &application.windowControl();
    inputs.updaterProgram = application.appFilePath();
    return inputs;
}

CheckRunner::CheckRunner(const Inputs &inputs)
    : m_inputs(inputs)
    , m_lastNotifyTime(QDateTime::fromSecsSinceEpoch(0))
{ }

CheckRunner::~CheckRunner()
{
    m_dialog.reset();
    m_downloader.reset();
}

bool CheckRunner::initialize()
{
    qInfo("checkrunner initialize");
    QGuiApplication::setQuitOnLastWindowClosed(true);
    m_historyExists = m_inputs.history->exists();
    if (m_historyExists) {
        m_cancelled = m_inputs.history->cancelled();
        m_lastNotifyTime = m_inputs.history->lastNotifyTime();
    }
    m_productVersion = m_inputs.productVersion;
    m_isManual = m_inputs.mode == QLatin1String("manual");
    m_checkInterval = m_inputs.checkInterval;
    m_checkIntervalAfterUserCancel = m_inputs.checkIntervalAfterUserCancel;
    m_masterPid = m_inputs.masterPid;
    m_lang = m_inputs.lang;
    return true;
}

int CheckRunner::run()
{
    qInfo("checkrunner run");
    if (!startDownload()) {
        qCritical("checkrunner startdownload failed");
        return -1;
    }
    return QApplication::exec();
}

bool CheckRunner::startDownload()
{
    m_downloader.reset(downloader::Downloader::create(downloader::Downloader::UpdateInfo));
    m_downloader->setOptions(m_inputs.downloadOptions);
    const QUrl url(m_inputs.updateUrl, QUrl::TolerantMode);
    m_downloadPath
        = QDir(m_inputs.dataDir)
              .absoluteFilePath(app::MainApplication::perRoleFileName(QStringLiteral("update.json"), m_inputs.role));
    qInfo().noquote()
        << QStringLiteral("checkrunner start download, url:%1, download_path:%2").arg(url.toString(), m_downloadPath);
    const std::shared_ptr<Delegate> self = std::dynamic_pointer_cast<Delegate>(shared_from_this());
    if (!m_downloader->initialize(self, url, m_downloadPath)) {
        qCritical("checkrunner initialize downloader failed");
        return false;
    }
    if (!m_downloader->run()) {
        qCritical("checkrunner run downloader failed");
        return false;
    }
    return true;
}

void CheckRunner::onDownloadComplete(bool success)
{
    if (success) {
        if (parseUpdateInfo())
            m_needUpdate = checkNeedUpdate();
        else
            qCritical("checkrunner parse config failed");
    } else {
        qCritical().noquote() << QStringLiteral("checkrunner download failed, error:%1").arg(m_downloader->error());
    }
    qInfo().noquote() << QStringLiteral("checkrunner updateinfo download complete, success:%1, needupdate:%2")
                             .arg(int(success))
                             .arg(int(m_needUpdate));
    if (shouldNotify()) {
        qInfo("checkrunner notify to user");
        notifyToMaster();
    } else {
        qInfo("checkrunner should not notify user");
    }
    QCoreApplication::quit();
}

bool CheckRunner::parseUpdateInfo()
{
    app::UpdateInfoManager *manager = m_inputs.updateInfoManager;
    if (!manager->parseUpdateInfo(m_downloadPath)) {
        qCritical("updateinfo manager parse updateinfo failed");
        return false;
    }
    m_isForceUpdate = manager->isForceUpdate();
    m_targetVersion = manager->version();
    m_displayContent = manager->displayContent(m_lang);
    m_inputs.history->setDestVersion(m_targetVersion);
    m_inputs.history->setPreVersion(m_productVersion);
    const int parts = QVersionNumber::fromString(m_targetVersion).segmentCount();
    if (parts != 3 && parts != 4) {
        qCritical("checkrunner parsed target version invalid");
        return false;
    }
    return true;
}

bool CheckRunner::checkNeedUpdate() const
{
    return compareVersion(m_productVersion, m_targetVersion) < 0;
}

bool CheckRunner::shouldNotify()
{
    if (m_isManual)
        return true;
    if (!m_needUpdate)
        return false;
    if (m_isForceUpdate || !m_historyExists)
        return true;
    const QDateTime now = m_inputs.now();
    if (m_cancelled) {
        if (now > m_lastNotifyTime.addSecs(qint64(m_checkIntervalAfterUserCancel)))
            return true;
        qInfo("checkrunner not notify to user cause user cancelled before");
        return false;
    }
    return now > m_lastNotifyTime.addSecs(qint64(m_checkInterval));
}

void CheckRunner::notifyToMaster()
{
    qInfo("check runner notifyToMaster");
    JsonWriter writer;
    writer.insertBool(QStringLiteral("needUpdate"), m_needUpdate);
    writer.insertBool(QStringLiteral("isForceUpdate"), m_isForceUpdate);
    writer.insertBool(QStringLiteral("isManual"), m_isManual);
    writer.insertString(QStringLiteral("targetVersion"), m_targetVersion);
    writer.insertString(QStringLiteral("updateInfoContent"), QString::fromLatin1(m_displayContent.toUtf8().toBase64()));
    const QString message = writer.toJsonString();

    LocalClientWrapper client;
    client.setIoTimeoutMs(m_inputs.ioTimeoutMs);
    constexpr int kAttempts = 3;
    constexpr int kConnectTimeoutSec = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!client.synchSendDataToServerWithAck(m_inputs.masterLocalServer, message, kConnectTimeoutSec))
            continue;
        qInfo("check runner sendUpgradeInfoToMaster success");
        if (m_needUpdate) {
            m_inputs.history->setNotified(true);
            m_inputs.history->setLastNotifyTime(m_inputs.now());
            m_inputs.history->setCancelled(true);
        }
        return;
    }
    qCritical("check runner sendUpgradeInfoToMaster failed");
}

void CheckRunner::showCheckUpdateDialog()
{
    m_inputs.history->setNotified(true);
    m_inputs.history->setLastNotifyTime(m_inputs.now());
    m_dialog = std::make_unique<ui::CheckUpdateDialog>(m_needUpdate, m_needUpdate && !m_isForceUpdate);
    if (m_needUpdate)
        m_dialog->setContent(m_displayContent);
    connect(m_dialog.get(), &ui::CheckUpdateDialog::acceptButtonClicked, this, &CheckRunner::onAccept);
    connect(m_dialog.get(), &ui::CheckUpdateDialog::rejectButtonClicked, this, &CheckRunner::onReject);
    QRect client;
    if (windowRectFromHandle(*m_inputs.windowControl, m_inputs.masterHwnd, &client)) {
        m_dialog->move(client.x() + (client.width() - m_dialog->width()) / 2,
                       client.y() + (client.height() - m_dialog->height()) / 2);
    }
    m_dialog->show();
    m_dialog->activateWindow();
    if (m_needUpdate && m_isForceUpdate && !closeMaster())
        qCritical("showCheckUpdateDialog check runner close master failed");
    m_dialog->raise();
}

void CheckRunner::onAccept()
{
    qInfo("check runner user clicked accept button");
    m_inputs.history->setCancelled(false);
    if (m_needUpdate) {
        if (m_isForceUpdate || closeMaster())
            restartSelfForUpgrade();
        else
            qCritical("onAccept check runner close master failed");
    }
    QCoreApplication::quit();
}

void CheckRunner::onReject()
{
    qInfo("check runner user clicked reject button");
    m_inputs.history->setCancelled(true);
    QCoreApplication::quit();
}

bool CheckRunner::closeMaster()
{
    bool isNumber = false;
    const uint pid = m_masterPid.toUInt(&isNumber, 10);
    return isNumber && m_inputs.processControl->closeProcess(qint64(pid), 10000);
}

void CheckRunner::restartSelfForUpgrade()
{
    app::UpdaterCommandLine line;
    line.mode = m_isManual ? QStringLiteral("manual") : QStringLiteral("auto");
    line.role = m_inputs.role;
    line.exePath = m_inputs.exePath;
    line.updateUrl = m_inputs.updateUrl;
    line.masterPid = m_masterPid;
    line.lang = m_lang;
    line.masterHwnd = m_inputs.masterHwnd;
    line.masterLocalServer = m_inputs.masterLocalServer;
    // Without logDirPath: the new instance logs into the default folder.
    const QStringList arguments = line.toArguments(QStringLiteral("upgrade"), m_productVersion, false);
    qInfo().noquote()
        << QStringLiteral("check runner restart self for upgrade, cmdline:%1").arg(arguments.join(QLatin1Char(' ')));
    m_inputs.processControl->runElevated(m_inputs.updaterProgram, arguments);
}

} // namespace runner
