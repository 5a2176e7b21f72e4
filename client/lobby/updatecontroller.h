#pragma once

#include "updateinfo.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class LocalServerWrapper;
class ProcessControl;
class SegmentProbe;

// The client side of automatic updates: tells whether the updater program is
// upgrading this installation, starts it for a check or an upgrade, and
// hands on the result the updater sends back to the reply server.
class UpdateController : public QObject
{
    Q_OBJECT
public:
    enum Action {
        CheckUpdate = 0,
        Upgrade = 1,
    };

    // The reply server's name inside the user's runtime folder.
    static const QString kReplyServerName;
    // The updater program, in the application folder.
    static const QString kUpdaterProgram;

    // The process's controller; the first call makes it. Its reply server
    // listens from the first start of the updater on.
    static UpdateController *instance();
    // kReplyServerName as a full path in the user's runtime folder, or a
    // short name of this user's alone where that path is too long for a
    // socket: only this user can hold or reach it. The updater is handed the
    // path as it is.
    static QString defaultReplyServerName();

    UpdateController(std::unique_ptr<SegmentProbe> probe, std::unique_ptr<ProcessControl> processControl,
                     const QString &replyServerName, QObject *parent = nullptr);
    ~UpdateController() override;

    // True while this user's updater holds its shared-memory segment. A
    // segment left behind by an updater that died is removed, logged, and
    // does not count.
    bool isUpdaterRunning();

    // What the next starts hand the updater; the last call wins. version is
    // kept but not sent: the updater is always given the client's own.
    void setUpdateParams(const QString &updateUrl, const QString &version, const QString &logDirPath, int isManual,
                         int isStudent, int isEnglish);

    bool startCheckUpdate() { return startUpdater(CheckUpdate); }
    bool startUpgrade() { return startUpdater(Upgrade); }
    // Starts the updater, detached for a check and elevated for an upgrade
    // (detached when elevation fails); true when it was started. Nothing is
    // started without the program, or for an update address that is not
    // http(s).
    bool startUpdater(int action);

    QString replyServerName() const { return m_replyServerName; }

    enum class Repair { NotNeeded, Repaired, Failed };
    // An upgrade cut off while it wrote this installation left the updater's
    // in-use marker: runs the updater, which puts the backup back before
    // anything else, and waits up to timeoutMs for it. Repaired once the
    // marker is gone; the running program may be half new, so the caller
    // starts the installation again. Failed leaves the marker (logged).
    Repair repairUnfinishedUpgrade(int timeoutMs);

public slots:
    // One result text from the updater; an empty one is ignored.
    void onRecvData(const QString &data);

signals:
    void signal_checkUpdateResult(const UpdateInfo &updateInfo);

private:
    // True when the reply server listens (logged when it cannot).
    bool listenForReplies();
    QStringList updaterArguments(int action) const;
    bool startDetached(const QString &program, const QStringList &arguments);

    LocalServerWrapper *m_replyServer;
    std::unique_ptr<SegmentProbe> m_probe;
    std::unique_ptr<ProcessControl> m_processControl;
    const QString m_replyServerName;
    QString m_updateUrl;
    QString m_version;
    QString m_logDirPath;
    int m_isManual = 0;
    int m_isStudent = 0;
    int m_isEnglish = 0;
};
