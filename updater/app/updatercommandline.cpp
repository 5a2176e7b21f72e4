#include "updatercommandline.h"

#include <QCommandLineParser>

namespace app {

namespace {

struct OptionText
{
    const char *name;
    const char *description;
    const char *valueName;
};

// In the order the options are declared and written.
constexpr OptionText kOptions[] = {
    {"mode", "value is manual or auto", "mode"},
    {"action", "value is checkupdate or upgrade", "action"},
    {"role", "value is teacher or student", "role"},
    {"exePath", "product exe path", "exePath"},
    {"version", "product version", "version"},
    {"updateUrl", "update url", "updateUrl"},
    {"masterPid", "master process's pid", "pid"},
    {"lang", "value is current language", "lang"},
    {"masterHwnd", "value is master process's main window", "mainwindow"},
    {"masterLocalServer", "value is master process's local server name", "masterLocalServer"},
    {"logDirPath", "value is log dir path", "logDirPath"},
};

QString item(const QString &name, const QString &value)
{
    return QStringLiteral("--%1=%2").arg(name, value);
}

bool oneOf(const QString &value, std::initializer_list<const char *> allowed)
{
    for (const char *text : allowed) {
        if (value == QLatin1String(text))
            return true;
    }
    return false;
}

} // namespace

void UpdaterCommandLine::addOptions(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionText &option : kOptions) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString::fromLatin1(option.description),
                                            QString::fromLatin1(option.valueName), QString()));
    }
}

UpdaterCommandLine UpdaterCommandLine::fromParser(const QCommandLineParser &parser)
{
    auto value = [&parser](const char *name) {
        return parser.value(QString::fromLatin1(name));
    };
    UpdaterCommandLine line;
    line.mode = value("mode");
    line.action = value("action");
    line.role = value("role");
    line.exePath = decode(value("exePath"));
    line.updateUrl = decode(value("updateUrl"));
    line.masterPid = value("masterPid");
    line.lang = value("lang");
    line.masterHwnd = value("masterHwnd");
    line.masterLocalServer = decode(value("masterLocalServer"));
    line.logDirPath = decode(value("logDirPath"));
    return line;
}

bool UpdaterCommandLine::checkValues()
{
    if (!oneOf(mode, {"auto", "manual"})) {
        mode.clear();
        return false;
    }
    if (!oneOf(action, {"checkUpdate", "upgrade", "realUpgrade"})) {
        action.clear();
        return false;
    }
    if (!oneOf(role, {"teacher", "student"})) {
        role.clear();
        return false;
    }
    if (exePath.isEmpty() || updateUrl.isEmpty() || masterPid.isEmpty() || masterHwnd.isEmpty()
        || masterLocalServer.isEmpty()) {
        exePath.clear();
        updateUrl.clear();
        masterPid.clear();
        masterHwnd.clear();
        masterLocalServer.clear();
        return false;
    }
    if (!oneOf(lang, {"en", "cn"})) {
        lang.clear();
        return false;
    }
    return true;
}

QStringList UpdaterCommandLine::toArguments(const QString &actionValue, const QString &version,
                                            bool withLogDirPath) const
{
    QStringList items {
        item(QStringLiteral("mode"), mode),
        item(QStringLiteral("action"), actionValue),
        item(QStringLiteral("role"), role),
        item(QStringLiteral("exePath"), encode(exePath)),
        item(QStringLiteral("version"), version),
        item(QStringLiteral("updateUrl"), encode(updateUrl)),
        item(QStringLiteral("masterPid"), masterPid),
        item(QStringLiteral("lang"), lang),
        item(QStringLiteral("masterHwnd"), masterHwnd),
        item(QStringLiteral("masterLocalServer"), encode(masterLocalServer)),
    };
    if (withLogDirPath)
        items.append(item(QStringLiteral("logDirPath"), encode(logDirPath)));
    return items;
}

QString UpdaterCommandLine::decode(const QString &base64)
{
    return QString::fromUtf8(QByteArray::fromBase64(base64.toUtf8()));
}

QString UpdaterCommandLine::encode(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

} // namespace app
