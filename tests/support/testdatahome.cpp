#include "testdatahome.h"

#include "session/apppaths.h"
#include "session/settings.h"

#include <QDir>
#include <QFile>

TestDataHome::TestDataHome()
    : m_previousDataHome(qgetenv("XDG_DATA_HOME"))
    , m_hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    QDir root(m_root.path());
    root.mkpath(QStringLiteral("data"));
    root.mkpath(QStringLiteral("app"));
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    setAppDirOverride(appDir());
}

TestDataHome::~TestDataHome()
{
    if (m_hadDataHome)
        qputenv("XDG_DATA_HOME", m_previousDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    setAppDirOverride(QString());
}

bool TestDataHome::installShippedDefaults() const
{
    const QString target = appDir() + QStringLiteral("/config/setting.ini");
    return QDir().mkpath(appDir() + QStringLiteral("/config"))
        && QFile::copy(QStringLiteral(ORBI_SHIPPED_SETTINGS), target);
}

QString TestDataHome::dataHome() const
{
    return m_root.filePath(QStringLiteral("data"));
}

QString TestDataHome::appDir() const
{
    return m_root.filePath(QStringLiteral("app"));
}

void TestDataHome::useLocalService(const QString &baseUrl) const
{
    useLocalService(userSettingsFile(), baseUrl);
}

void TestDataHome::useLocalService(const QString &settingsFile, const QString &baseUrl)
{
    writeSetting(settingsFile, QStringLiteral("Service"), QStringLiteral("allowPlainHttp"), 1);
    if (!baseUrl.isEmpty())
        writeSetting(settingsFile, QStringLiteral("Service"), QStringLiteral("host"), baseUrl);
}
