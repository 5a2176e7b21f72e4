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

bool UpdaterCommandLine::checkValues(QString *problem)
{
    const auto refuse = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return false;
    };
    if (!oneOf(mode, {"auto", "manual"})) {
        mode.clear();
        return refuse(QStringLiteral("mode is neither auto nor manual"));
    }
    if (!oneOf(action, {"checkUpdate", "upgrade", "realUpgrade"})) {
        action.clear();
        return refuse(QStringLiteral("action is none of checkUpdate, upgrade, realUpgrade"));
    }
    if (!oneOf(role, {"teacher", "student"})) {
        role.clear();
        return refuse(QStringLiteral("role is neither teacher nor student"));
    }
    const QPair<const char *, QString *> required[] = {{"exePath", &exePath},
                                                       {"updateUrl", &updateUrl},
                                                       {"masterPid", &masterPid},
                                                       {"masterHwnd", &masterHwnd},
                                                       {"masterLocalServer", &masterLocalServer}};
    for (const auto &[name, value] : required) {
        if (value->isEmpty()) {
            for (const auto &entry : required)
                entry.second->clear();
            return refuse(QStringLiteral("%1 is empty").arg(QLatin1String(name)));
        }
    }
    if (!oneOf(lang, {"en", "cn"})) {
        lang.clear();
        return refuse(QStringLiteral("lang is neither en nor cn"));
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
