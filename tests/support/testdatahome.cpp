#include "testdatahome.h"

#include "session/apppaths.h"
#include "session/settings.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Roots of every fixture of the process. The process-wide log writer flushes
// at exit and makes its folder again inside a fixture that has gone; the
// sweep runs after it (registered before the writer exists, so called after
// it is destroyed) and takes those folders away.
std::vector<std::string> &fixtureRoots()
{
    static auto *roots = new std::vector<std::string>; // never destroyed: the sweep runs at exit
    return *roots;
}

void sweepFixtureRoots()
{
    for (const std::string &root : fixtureRoots()) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
}

} // namespace

void removeAtExit(const QString &folder)
{
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(sweepFixtureRoots); });
    fixtureRoots().push_back(folder.toStdString());
}

TestDataHome::TestDataHome()
    : m_previousDataHome(qgetenv("XDG_DATA_HOME"))
    , m_hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    removeAtExit(m_root.path());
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
