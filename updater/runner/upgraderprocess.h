#pragma once

#include "processbase.h"

namespace runner {

// The patch program as a child process: "-C-diff" "-f" <old folder>
// <package> <out folder>, each path one argument.
class UpgraderProcess : public ProcessBase
{
    Q_OBJECT
public:
    explicit UpgraderProcess(QObject *parent = nullptr);

    void setOldPath(const QString &path) { m_oldPath = path; }
    void setOutPath(const QString &path) { m_outPath = path; }
    void setDiffPath(const QString &path) { m_diffPath = path; }
    // The patch program; by default the application's.
    void setPatcherPath(const QString &path) { m_patcherPath = path; }

    QString program() const override;
    void prepareProcess() override;

private:
    QString m_oldPath;
    QString m_outPath;
    QString m_diffPath;
    QString m_patcherPath;
};

} // namespace runner
