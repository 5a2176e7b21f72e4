#pragma once

#include "app/updateinfomanager.h"

#include <QObject>
#include <QProcess>

#include <memory>

class QTimer;

namespace runner {

class UpgraderProcess;

// One patch run for one package: the patch program writes the new version
// into a work folder beside the package; on exit code 0 that folder is
// copied over the product folder. Progress is an estimate paced by a timer
// against the expected duration. The owner hears of exactly one completion
// per run.
class Upgrader : public QObject
{
    Q_OBJECT
public:
    class Delegate
    {
    public:
        virtual void onUpgradeProgress(int done, int total) = 0;
        virtual void onUpgradeComplete(bool success) = 0;
        virtual void onUpgradeFallback(bool success) = 0;

    protected:
        ~Delegate() = default;
    };

    Upgrader();
    ~Upgrader() override;

    // The product folder and the patch program; by default the application's.
    void setPaths(const QString &productDir, const QString &patcherPath);

    bool initialize(std::shared_ptr<Delegate> delegate, const QString &packagePath,
                    app::UpdateInfoManager::PackageInfo *package, int expectedMs);
    bool run();
    void fallback();
    void postUpgrade();
    QString workDir() const;

private slots:
    void onReadyRead(const QString &data);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onStarted();
    void onStateChanged(QProcess::ProcessState state);
    void onErrorOccurred(QProcess::ProcessError error);
    void onTimeOut();

private:
    QString productDir() const;
    // The end of the run; false when it had ended already.
    bool end();
    void complete(bool success);

    std::weak_ptr<Delegate> m_delegate;
    QString m_packagePath;
    app::UpdateInfoManager::PackageInfo *m_packageInfo = nullptr;
    UpgraderProcess *m_process = nullptr;
    bool m_fallingBack = false;
    int m_expectedMs = 0;
    QTimer *m_progressTimer = nullptr;
    int m_ticks = 0;
    bool m_ended = false;
    QString m_productDir;
    QString m_patcherPath;
};

} // namespace runner
