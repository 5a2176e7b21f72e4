#include "upgraderprocess.h"

#include "app/mainapplication.h"

namespace runner {

UpgraderProcess::UpgraderProcess(QObject *parent)
    : ProcessBase(parent)
{ }

QString UpgraderProcess::program() const
{
    if (!m_patcherPath.isEmpty())
        return m_patcherPath;
    const app::MainApplication *application = app::MainApplication::instance();
    return application ? application->patcherPath() : QString();
}

void UpgraderProcess::prepareProcess()
{
    setProgram(program());
    setArguments({QStringLiteral("-C-diff"), QStringLiteral("-f"), m_oldPath, m_diffPath, m_outPath});
}

} // namespace runner
