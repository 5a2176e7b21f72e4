// lesson-services --data DIR [--http-port N] [--ws-port N] [--client-settings FILE]
//                 [--app-key K] [--token-lifetime S]
// Runs the local lesson services until SIGTERM or SIGINT. Exit status: 0 after
// a requested end, 2 when the services cannot start.
#include "lessonservices.h"
#include "posixterminationwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace {

int refuse(const QString &reason)
{
    QTextStream(stderr) << "lesson-services: " << reason << '\n';
    return 2;
}

bool readPort(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lesson-services"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-ins of the lesson services on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder for uploads, boards and logs."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption httpPort(QStringLiteral("http-port"), QStringLiteral("HTTP port (0: any free one)."),
                                      QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption wsPort(QStringLiteral("ws-port"), QStringLiteral("Websocket port (0: any free one)."),
                                    QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption clientSettings(QStringLiteral("client-settings"),
                                            QStringLiteral("Client settings file to write the addresses into."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption appKey(QStringLiteral("app-key"),
                                    QStringLiteral("Signing key (default: a random key for this run)."),
                                    QStringLiteral("K"));
    const QCommandLineOption tokenLifetime(QStringLiteral("token-lifetime"),
                                           QStringLiteral("Seconds a token stays valid."), QStringLiteral("S"),
                                           QStringLiteral("3600"));
    parser.addOptions({data, httpPort, wsPort, clientSettings, appKey, tokenLifetime});
    if (!parser.parse(QCoreApplication::arguments()))
        return refuse(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    LessonServices::Options options;
    options.dataDir = parser.value(data);
    if (options.dataDir.isEmpty())
        return refuse(QStringLiteral("--data DIR is required"));
    if (!readPort(parser.value(httpPort), &options.httpPort) || !readPort(parser.value(wsPort), &options.wsPort))
        return refuse(QStringLiteral("a port is a number from 0 to 65535"));
    options.appKey = parser.value(appKey);
    if (parser.isSet(appKey) && (options.appKey.isEmpty() || options.appKey.contains(QRegularExpression("\\s"))))
        return refuse(QStringLiteral("--app-key must be a text without spaces"));
    bool lifetimeOk = false;
    const qint64 lifetimeSeconds = parser.value(tokenLifetime).toLongLong(&lifetimeOk);
    if (!lifetimeOk || lifetimeSeconds < 1 || lifetimeSeconds > 30LL * 24 * 3600)
        return refuse(QStringLiteral("--token-lifetime is a number of seconds from 1 to 2592000"));
    options.tokenLifetimeMs = lifetimeSeconds * 1000;

    PosixTerminationWatcher watcher;
    QObject::connect(&watcher, &TerminationWatcher::terminationRequested, &app, [] { QCoreApplication::quit(); });

    LessonServices services(options);
    QString error;
    if (!services.start(&error))
        return refuse(error);
    if (parser.isSet(clientSettings) && !services.writeClientSettings(parser.value(clientSettings), &error))
        return refuse(error);
    std::printf("lesson-services ready http=%s ws=%s\n", qPrintable(services.httpUrl()), qPrintable(services.wsUrl()));
    std::fflush(stdout);
    app.exec();
    return 0;
}
