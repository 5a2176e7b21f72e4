#include "updatecontroller.h"

#include "localpeer.h"
#include "localserverwrapper.h"
#include "localsocketpath.h"
#include "log/tavrolog.h"
#include "processcontrol.h"
#include "session/apppaths.h"
#include "system/clientversion.h"
#include "sysvsegmentprobe.h"
#include "unfinishedupgrade.h"
#include "updatersegmentkey.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <csignal>

const QString UpdateController::kReplyServerName
    = QStringLiteral("TavroClient_1AF09E21-FC48-4971-94B5-52898E3BCB1C_student");
const QString UpdateController::kUpdaterProgram = QStringLiteral("tcupdate");

namespace {

const QString kRole = QStringLiteral("student");
constexpr int kRepairPollMs = 50;
// The updater takes a window to centre on; this client hands it none.
const QString kMasterHwnd = QStringLiteral("500");

QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The updater fetches this address: nothing but a web address may go there.
bool isUpdateAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !url.host().isEmpty();
}

} // namespace

UpdateController *UpdateController::instance()
{
    static UpdateController controller(std::make_unique<SysVSegmentProbe>(), createProcessControl(),
                                       defaultReplyServerName());
    return &controller;
}

QString UpdateController::defaultReplyServerName()
{
    QString error;
    const QString path = localSocketPath(LocalPeer::runtimeDir(), kReplyServerName, &error);
    if (!error.isEmpty())
        TLOG_ERROR(QStringLiteral("[tcupdate] no short place for the reply server: %1").arg(error));
    return path;
}

UpdateController::UpdateController(std::unique_ptr<SegmentProbe> probe, std::unique_ptr<ProcessControl> processControl,
                                   const QString &replyServerName, QObject *parent)
    : QObject(parent)
    , m_replyServer(new LocalServerWrapper(this))
    , m_probe(std::move(probe))
    , m_processControl(std::move(processControl))
    , m_replyServerName(replyServerName)
{
    qRegisterMetaType<UpdateInfo>("UpdateInfo");
    connect(m_replyServer, &LocalServerWrapper::signal_recvdata, this, &UpdateController::onRecvData);
}

bool UpdateController::listenForReplies()
{
    if (m_replyServer->startServer(m_replyServerName))
        return true;
    TLOG_ERROR(QStringLiteral("[tcupdate] reply server not listening, update checks report nothing: %1")
                   .arg(m_replyServerName));
    return false;
}

UpdateController::~UpdateController() = default;

bool UpdateController::isUpdaterRunning()
{
    switch (m_probe->stateOf(updaterSegmentKey(kRole))) {
    case SegmentState::Held:
        return true;
    case SegmentState::StaleRemoved:
        TLOG_WARN(QStringLiteral("updater segment left by an updater that is gone; removed it"));
        return false;
    case SegmentState::StaleKept:
        TLOG_ERROR(QStringLiteral("updater segment left by an updater that is gone; could not remove it"));
        return false;
    case SegmentState::Absent:
        break;
    }
    return false;
}

void UpdateController::setUpdateParams(const QString &updateUrl, const QString &version, const QString &logDirPath,
                                       int isManual, int isStudent, int isEnglish)
{
    m_updateUrl = updateUrl;
    m_version = version;
    m_logDirPath = logDirPath;
    m_isManual = isManual;
    m_isStudent = isStudent;
    m_isEnglish = isEnglish;
}

QStringList UpdateController::updaterArguments(int action) const
{
    const QPair<QString, QString> options[] = {
        {QStringLiteral("mode"), m_isManual ? QStringLiteral("manual") : QStringLiteral("auto")},
        {QStringLiteral("action"), action == CheckUpdate ? QStringLiteral("checkUpdate") : QStringLiteral("upgrade")},
        {QStringLiteral("role"), m_isStudent ? QStringLiteral("student") : QStringLiteral("teacher")},
        {QStringLiteral("exePath"), base64(QCoreApplication::applicationFilePath())},
        {QStringLiteral("version"), ClientInfo::kVersion},
        {QStringLiteral("updateUrl"), base64(m_updateUrl)},
        {QStringLiteral("masterPid"), QString::number(QCoreApplication::applicationPid())},
        {QStringLiteral("lang"), m_isEnglish ? QStringLiteral("en") : QStringLiteral("cn")},
        {QStringLiteral("masterHwnd"), kMasterHwnd},
        {QStringLiteral("masterLocalServer"), base64(m_replyServerName)},
        {QStringLiteral("logDirPath"), base64(m_logDirPath)},
    };
    QStringList arguments;
    for (const auto &[name, value] : options)
        arguments << QStringLiteral("--%1=%2").arg(name, value);
    return arguments;
}

bool UpdateController::startUpdater(int action)
{
    if (action != CheckUpdate && action != Upgrade) {
        TLOG_ERROR(QStringLiteral("[tcupdate] start updater failed, unknown action %1").arg(action));
        return false;
    }
    const QStringList arguments = updaterArguments(action);
    TLOG_KEY(QStringLiteral("[tcupdate] start updater, cmdline:%1").arg(arguments.join(QLatin1Char(' '))));

    const QString program = appDir() + QLatin1Char('/') + kUpdaterProgram;
    if (!QFileInfo(program).isFile()) {
        TLOG_ERROR(QStringLiteral("[tcupdate] start updater failed, %1 not exists").arg(kUpdaterProgram));
        return false;
    }
    if (!m_updateUrl.isEmpty() && !isUpdateAddress(m_updateUrl)) {
        TLOG_ERROR(QStringLiteral("[tcupdate] start updater failed, not a web address: %1").arg(m_updateUrl));
        return false;
    }

    // Only the copy that runs ever starts the updater: a second start, which
    // only forwards its message and quits, never takes the first's name.
    listenForReplies();
    if (action == Upgrade) {
        if (m_processControl->runElevated(program, arguments))
            return true;
        TLOG_ERROR(QStringLiteral("[tcupdate] start updater failed, StartUpWithPrivilege error"));
    }
    return startDetached(program, arguments);
}

bool UpdateController::startDetached(const QString &program, const QStringList &arguments)
{
    if (QProcess::startDetached(program, arguments))
        return true;
    TLOG_ERROR(QStringLiteral("[tcupdate] start updater failed, startDetached error"));
    return false;
}

UpdateController::Repair UpdateController::repairUnfinishedUpgrade(int timeoutMs)
{
    const QString productDir = appDir();
    if (!isUpgradeUnfinished(productDir))
        return Repair::NotNeeded;
    TLOG_ERROR(QStringLiteral("[tcupdate] an upgrade left this installation unfinished, the updater puts it back"));
    // The cut-off copy may have taken the updater too; the backup has one.
    QString program = productDir + QLatin1Char('/') + kUpdaterProgram;
    if (!QFileInfo(program).isFile())
        program = updaterBackupDir(productDir) + QLatin1Char('/') + kUpdaterProgram;
    qint64 pid = 0;
    if (!QProcess::startDetached(program, updaterArguments(CheckUpdate), QString(), &pid)) {
        TLOG_ERROR(QStringLiteral("[tcupdate] repair not started, %1 does not start").arg(program));
        return Repair::Failed;
    }
    // Detached: were the client to end meanwhile, the repair goes on.
    QDeadlineTimer deadline(timeoutMs);
    while (::kill(pid_t(pid), 0) == 0 && !deadline.hasExpired())
        QThread::msleep(kRepairPollMs);
    if (isUpgradeUnfinished(productDir)) {
        TLOG_ERROR(QStringLiteral("[tcupdate] repair of the unfinished upgrade failed, the backup is kept"));
        return Repair::Failed;
    }
    TLOG_KEY(QStringLiteral("[tcupdate] the installation was put back as it was before the upgrade"));
    return Repair::Repaired;
}

void UpdateController::onRecvData(const QString &data)
{
    if (data.isEmpty())
        return;
    TLOG_KEY(QStringLiteral("[tcupdate] recieved updateInfo: %1").arg(data));
    emit signal_checkUpdateResult(UpdateInfo::fromMessage(data));
}
