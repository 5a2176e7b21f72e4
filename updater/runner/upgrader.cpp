#include "upgrader.h"

#include "app/mainapplication.h"
#include "runner/upgraderprocess.h"
#include "utility/fileutils.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

namespace runner {

namespace {
constexpr int kTickMs = 200;
} // namespace

Upgrader::Upgrader() = default;

Upgrader::~Upgrader()
{
    if (m_process) {
        m_process->stopProcess();
        delete m_process;
    }
}

void Upgrader::setPaths(const QString &productDir, const QString &patcherPath)
{
    m_productDir = productDir;
    m_patcherPath = patcherPath;
}

QString Upgrader::productDir() const
{
    if (!m_productDir.isEmpty())
        return m_productDir;
    const app::MainApplication *application = app::MainApplication::instance();
    return application ? application->productDir() : QString();
}

QString Upgrader::workDir() const
{
    const QFileInfo package(m_packagePath);
    return package.absolutePath() + QLatin1Char('/') + package.completeBaseName();
}

bool Upgrader::initialize(std::shared_ptr<Delegate> delegate, const QString &packagePath,
                          app::UpdateInfoManager::PackageInfo *package, int expectedMs)
{
    m_packagePath = packagePath;
    m_packageInfo = package;
    m_delegate = delegate;
    m_expectedMs = expectedMs;
    if (!QFile::exists(packagePath)) {
        qCritical().noquote() << QStringLiteral("upgrader package is not exist:%1").arg(packagePath);
        return false;
    }
    if (!package) {
        qCritical("upgrader package info is null");
        return false;
    }
    delete m_process;
    m_process = new UpgraderProcess(this);
    m_process->setPatcherPath(m_patcherPath);
    connect(m_process, &UpgraderProcess::sigStarted, this, &Upgrader::onStarted);
    connect(m_process, &UpgraderProcess::sigReadyRead, this, &Upgrader::onReadyRead);
    connect(m_process, &UpgraderProcess::sigFinished, this, &Upgrader::onFinished);
    connect(m_process, &UpgraderProcess::sigStateChanged, this, &Upgrader::onStateChanged);
    connect(m_process, &UpgraderProcess::sigErrorOccurred, this, &Upgrader::onErrorOccurred);
    return true;
}

bool Upgrader::run()
{
    if (!m_process)
        return false;
    qInfo("run upgrader");
    m_process->setOldPath(productDir());
    m_process->setOutPath(workDir());
    m_process->setDiffPath(m_packagePath);
    utility::removeDirectory(workDir());
    m_ended = false;
    m_process->startProcess();
    if (!m_progressTimer && m_expectedMs >= 1) {
        m_progressTimer = new QTimer(this);
        m_progressTimer->setTimerType(Qt::PreciseTimer);
        connect(m_progressTimer, &QTimer::timeout, this, &Upgrader::onTimeOut);
        m_progressTimer->start(kTickMs);
    }
    return true;
}

void Upgrader::fallback()
{
    m_fallingBack = true;
    qInfo("upgrader falling back");
    if (m_process)
        m_process->stopProcess();
}

void Upgrader::postUpgrade()
{
    qInfo("upgrader post upgrade");
}

void Upgrader::onTimeOut()
{
    ++m_ticks;
    if (m_ticks * kTickMs > m_expectedMs) {
        m_progressTimer->stop();
        m_ticks = 0;
        return;
    }
    if (const std::shared_ptr<Delegate> delegate = m_delegate.lock())
        delegate->onUpgradeProgress(m_ticks * kTickMs, m_expectedMs);
}

bool Upgrader::end()
{
    // A crashed patcher reports an error and then a finish: the first counts.
    if (m_ended)
        return false;
    m_ended = true;
    utility::removeDirectory(workDir());
    utility::removeFile(m_packagePath);
    if (m_progressTimer)
        m_progressTimer->stop();
    return true;
}

void Upgrader::complete(bool success)
{
    if (const std::shared_ptr<Delegate> delegate = m_delegate.lock())
        delegate->onUpgradeComplete(success);
}

void Upgrader::onFinished(int exitCode, QProcess::ExitStatus status)
{
    qInfo().noquote() << QStringLiteral("upgrader finished, exitCode = %1,status = %2").arg(exitCode).arg(int(status));
    if (m_ended)
        return;
    bool copied = false;
    if (exitCode == 0 && status == QProcess::NormalExit) {
        copied = utility::copyDirectoryReplacing(workDir(), productDir(), true);
        // What the new version no longer has goes too: the product folder is the new version.
        if (copied)
            utility::removeEntriesMissingFrom(workDir(), productDir());
    }
    end();
    complete(exitCode == 0 && status == QProcess::NormalExit && copied);
}

void Upgrader::onErrorOccurred(QProcess::ProcessError error)
{
    qCritical().noquote() << QStringLiteral("upgrader process Error = %1").arg(int(error));
    if (!end())
        return;
    if (!m_fallingBack)
        complete(false);
}

void Upgrader::onReadyRead(const QString &data)
{
    qInfo().noquote() << data;
}

void Upgrader::onStarted()
{
    qInfo("upgrader process started");
}

void Upgrader::onStateChanged(QProcess::ProcessState state)
{
    qInfo().noquote() << QStringLiteral("upgrader process Status = %1").arg(int(state));
}

} // namespace runner
