// Plays the updater program for the update controller's tests. It reads its
// command line with the updater's own parser and value rules, and, as the
// environment says:
//   STANDIN_OPTIONS     writes {"arguments", "decoded", "accepted"} to this file
//   STANDIN_HOLD_UNTIL  holds the updater's segment until this file exists
//                       (at most a minute), the options written once it holds
//   STANDIN_REPLY       sends this result text, asking for the echo, to the
//                       server named by masterLocalServer
//   STANDIN_REMOVE      removes this file, as the updater's repair of an
//                       unfinished upgrade removes its marker
#include "app/updatercommandline.h"
#include "localsocketwire.h"
#include "sysvsegment.h"
#include "updatersegmentkey.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSaveFile>
#include <QThread>

#include <cstdio>

namespace {

constexpr int kWaitMs = 10000;
constexpr int kHoldAtMostMs = 60000;

QString setting(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

bool writeOptions(const QString &path, const QStringList &arguments, app::UpdaterCommandLine line)
{
    const QJsonObject decoded {
        {"mode", line.mode},
        {"action", line.action},
        {"role", line.role},
        {"exePath", line.exePath},
        {"updateUrl", line.updateUrl},
        {"masterPid", line.masterPid},
        {"lang", line.lang},
        {"masterHwnd", line.masterHwnd},
        {"masterLocalServer", line.masterLocalServer},
        {"logDirPath", line.logDirPath},
    };
    const bool accepted = line.checkValues();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject {{"arguments", QJsonArray::fromStringList(arguments)},
                                          {"decoded", decoded},
                                          {"accepted", accepted}})
                   .toJson());
    return file.commit();
}

bool sendReply(const QString &serverName, const QString &text)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(LocalSocketWire::messageBytes(1, true, text));
    if (!LocalSocketWire::waitUntilWritten(socket, kWaitMs))
        return false;
    return !LocalSocketWire::readMessage(socket, kWaitMs).isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    app::UpdaterCommandLine::addOptions(parser);
    if (!parser.parse(application.arguments()))
        return 2;
    const app::UpdaterCommandLine line = app::UpdaterCommandLine::fromParser(parser);

    SysVSegment segment(updaterSegmentKey(line.role));
    const QString holdUntil = setting("STANDIN_HOLD_UNTIL");
    if (!holdUntil.isEmpty()) {
        QString error;
        if (makeUpdaterSegmentFolder(segment.keyFile(), &error) && segment.create() != SysVSegment::Result::Created)
            error = segment.errorString();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "updaterstandin: no segment: %s\n", qPrintable(error));
            return 3;
        }
    }
    if (qEnvironmentVariableIsSet("STANDIN_REMOVE") && !QFile::remove(setting("STANDIN_REMOVE")))
        return 6;
    const QString optionsFile = setting("STANDIN_OPTIONS");
    if (!optionsFile.isEmpty() && !writeOptions(optionsFile, application.arguments().mid(1), line))
        return 4;
    if (qEnvironmentVariableIsSet("STANDIN_REPLY") && !sendReply(line.masterLocalServer, setting("STANDIN_REPLY")))
        return 5;
    const QDeadlineTimer deadline(kHoldAtMostMs);
    while (!holdUntil.isEmpty() && !QFile::exists(holdUntil) && !deadline.hasExpired())
        QThread::msleep(20);
    return 0;
}
