#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace app {

// The eleven options the client starts the updater with, and the updater
// itself when it hands over or restarts: "--<name>=<value>". exePath,
// updateUrl, masterLocalServer and logDirPath travel as Base64 of their
// UTF-8 text and are held here decoded.
struct UpdaterCommandLine
{
    QString mode;
    QString action;
    QString role;
    QString exePath;
    QString updateUrl;
    QString masterPid;
    QString lang;
    QString masterHwnd;
    QString masterLocalServer;
    QString logDirPath;

    // Declares the options (and no help or version option).
    static void addOptions(QCommandLineParser &parser);
    // The values of a parser that has processed the arguments; absent
    // options stay empty, and the version option is never read.
    static UpdaterCommandLine fromParser(const QCommandLineParser &parser);

    // The value rules, in order; the first that fails clears what it names,
    // decides and says why in *problem. The product file's existence is
    // checked elsewhere.
    bool checkValues(QString *problem = nullptr);

    // The items of a command line, in the options' order; version is given
    // as the caller knows it. withLogDirPath adds the last option.
    QStringList toArguments(const QString &actionValue, const QString &version, bool withLogDirPath) const;

    static QString decode(const QString &base64);
    static QString encode(const QString &text);
};

} // namespace app
