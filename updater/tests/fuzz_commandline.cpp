// Option values of any bytes through the updater's command-line reading: the
// value rules never crash, and what is read, written out again as the
// hand-over does, reads back the same.
#include "app/updatercommandline.h"

#include <QCommandLineParser>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const char *const kNames[] = {"mode",      "action", "role",       "exePath",           "version",   "updateUrl",
                              "masterPid", "lang",   "masterHwnd", "masterLocalServer", "logDirPath"};

bool read(const QStringList &arguments, app::UpdaterCommandLine *line)
{
    QCommandLineParser parser;
    app::UpdaterCommandLine::addOptions(parser);
    if (!parser.parse(QStringList {QStringLiteral("tcupdate")} + arguments))
        return false;
    *line = app::UpdaterCommandLine::fromParser(parser);
    return true;
}

bool sameValues(const app::UpdaterCommandLine &a, const app::UpdaterCommandLine &b)
{
    return a.mode == b.mode && a.role == b.role && a.exePath == b.exePath && a.updateUrl == b.updateUrl
        && a.masterPid == b.masterPid && a.lang == b.lang && a.masterHwnd == b.masterHwnd
        && a.masterLocalServer == b.masterLocalServer && a.logDirPath == b.logDirPath;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One value per line, in the options' order.
    const QList<QByteArray> values = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\n');
    QStringList arguments;
    for (int i = 0; i < values.size() && i < int(std::size(kNames)); ++i)
        arguments.append(QStringLiteral("--%1=%2").arg(QLatin1String(kNames[i]), QString::fromUtf8(values.at(i))));

    app::UpdaterCommandLine line;
    if (!read(arguments, &line))
        return 0;
    app::UpdaterCommandLine checked = line;
    checked.checkValues();

    app::UpdaterCommandLine again;
    if (!read(line.toArguments(line.action, QString(), true), &again) || !sameValues(line, again))
        std::abort();
    return 0;
}
