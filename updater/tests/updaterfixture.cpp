#include "updaterfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {
void restoreVariable(const char *name, const QByteArray &saved)
{
    if (saved.isNull())
        qunsetenv(name);
    else
        qputenv(name, saved);
}
} // namespace

// A short name: the updater's local sockets live in the fixture's temporary
// folder, and a socket's whole path must stay within 107 bytes wherever the
// system's temporary folder is.
UpdaterFixture::UpdaterFixture()
    : m_dir(QDir::tempPath() + QStringLiteral("/tcu-XXXXXX"))
{
    static int counter = 0;
    m_programName = QStringLiteral("orbiStandIn%1x%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    m_valid = m_dir.isValid();
    for (const char *folder : {"product", "logs", "data", "config", "tmp", "runtime"})
        m_valid = m_valid && QDir().mkpath(m_dir.filePath(QString::fromLatin1(folder)));
    // A runtime folder must be the user's alone.
    m_valid = m_valid
        && QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_savedTmpDir = qgetenv("TMPDIR");
    m_savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(m_dir.filePath(QStringLiteral("tmp"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("runtime"))));
}

UpdaterFixture::~UpdaterFixture()
{
    restoreVariable("TMPDIR", m_savedTmpDir);
    restoreVariable("XDG_RUNTIME_DIR", m_savedRuntimeDir);
}

bool UpdaterFixture::installProduct(const QString &standIn)
{
    const QString built = QStringLiteral(TCUPDATE_PROGRAM);
    const QString patcher = QFileInfo(built).dir().filePath(QStringLiteral("hpatchz"));
    return QFile::copy(standIn, productProgram()) && QFile::copy(built, updater())
        && (!QFileInfo::exists(patcher) || QFile::copy(patcher, productDir() + QStringLiteral("/hpatchz")))
        && QFile::copy(QFileInfo(built).dir().filePath(QStringLiteral("tcupdate.ini")),
                       productDir() + QStringLiteral("/tcupdate.ini"))
        && QFile::setPermissions(productDir() + QStringLiteral("/tcupdate.ini"),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

void UpdaterFixture::writeConfig(const QByteArray &ini) const
{
    QFile file(productDir() + QStringLiteral("/tcupdate.ini"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(ini);
}

QString UpdaterFixture::base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QStringList UpdaterFixture::arguments(const QMap<QString, QString> &overrides) const
{
    const QList<QPair<QString, QString>> values {
        {"mode", "auto"},
        {"action", "checkUpdate"},
        {"role", "student"},
        {"exePath", base64(productProgram())},
        {"version", ""},
        {"updateUrl", base64("https://127.0.0.1:9/update.json")},
        {"masterPid", "1"},
        {"lang", "en"},
        {"masterHwnd", "0"},
        {"masterLocalServer", base64("orbi-client-test")},
        {"logDirPath", base64(logsDir())},
    };
    QStringList items;
    for (const auto &[name, value] : values) {
        const QString given = overrides.contains(name) ? overrides.value(name) : value;
        if (!given.isNull())
            items.append(QStringLiteral("--%1=%2").arg(name, given));
    }
    return items;
}

QProcessEnvironment UpdaterFixture::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("TMPDIR"), m_dir.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

int UpdaterFixture::run(const QStringList &arguments, int timeoutMs, const QString &program) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program.isEmpty() ? updater() : program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(10000);
        return -2;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

QStringList UpdaterFixture::logs() const
{
    QStringList texts;
    for (const QString &folder : {logsDir(), defaultLogsDir()}) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                texts.append(QString::fromUtf8(file.readAll()));
        }
    }
    return texts;
}

bool UpdaterFixture::waitForLog(const QString &text, int timeoutMs) const
{
    return waitForLog(QRegularExpression(QRegularExpression::escape(text)), timeoutMs);
}

bool UpdaterFixture::waitForLog(const QRegularExpression &pattern, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!allLogs().contains(pattern)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}
