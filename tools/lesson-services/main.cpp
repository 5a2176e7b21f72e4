// lesson-services --data DIR [--http-port N] [--ws-port N] [--client-settings FILE]
//                 [--app-key K] [--token-lifetime S]
//                 [--stage-client DIR:ROLE ... --client-program PATH --page-package PATH
//                  [--client-setting [ROLE:]GROUP/KEY=VALUE ...]] [--test-controls]
//                 [--test-control LINE ...]
// Runs the local lesson services until SIGTERM or SIGINT. Exit status: 0 after
// a requested end, 2 when the services cannot start.
#include "clientstager.h"
#include "lessonservices.h"
#include "posixterminationwatcher.h"
#include "testcontrols.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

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
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} lesson-services: %{message}"));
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
    const QCommandLineOption stageClient(
        QStringLiteral("stage-client"),
        QStringLiteral("Lay out DIR for a client that logs in as the fixture's ROLE (teacher or student) and "
                       "enters the lesson (repeatable)."),
        QStringLiteral("DIR:ROLE"));
    const QCommandLineOption clientProgram(QStringLiteral("client-program"),
                                           QStringLiteral("The built client a staged folder gets a copy of."),
                                           QStringLiteral("PATH"));
    const QCommandLineOption pagePackage(QStringLiteral("page-package"),
                                         QStringLiteral("The lobby page's folder a staged client shows."),
                                         QStringLiteral("PATH"));
    const QCommandLineOption clientSetting(
        QStringLiteral("client-setting"),
        QStringLiteral("A setting of every staged client, or of one role's (repeatable)."),
        QStringLiteral("[ROLE:]GROUP/KEY=VALUE"));
    const QCommandLineOption testControls(
        QStringLiteral("test-controls"),
        QStringLiteral("For tests only: read lines that arm faults from standard input, answering each on "
                       "standard output."));
    const QCommandLineOption testControl(
        QStringLiteral("test-control"),
        QStringLiteral("For tests only: arm a fault as that line on standard input would, before anything is "
                       "served (repeatable)."),
        QStringLiteral("LINE"));
    parser.addOptions({data, httpPort, wsPort, clientSettings, appKey, tokenLifetime, stageClient, clientProgram,
                       pagePackage, clientSetting, testControls, testControl});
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

    QList<QPair<QString, QString>> staged; // folder, role
    for (const QString &target : parser.values(stageClient)) {
        QString dir;
        QString role;
        QString error;
        if (!ClientStager::parseTarget(target, &dir, &role, &error))
            return refuse(error);
        staged.append({dir, role});
    }
    ClientStager::Options stagerOptions;
    stagerOptions.programPath = parser.value(clientProgram);
    stagerOptions.pagePackageDir = parser.value(pagePackage);
    for (const QString &text : parser.values(clientSetting)) {
        ClientSetting setting;
        QString error;
        if (!ClientSetting::parse(text, &setting, &error))
            return refuse(error);
        stagerOptions.settings.append(setting);
    }
    if (!staged.isEmpty() && (stagerOptions.programPath.isEmpty() || stagerOptions.pagePackageDir.isEmpty()))
        return refuse(QStringLiteral("--stage-client needs --client-program and --page-package"));

    PosixTerminationWatcher watcher;
    QObject::connect(&watcher, &TerminationWatcher::terminationRequested, &app, [] { QCoreApplication::quit(); });

    LessonServices services(options);
    QString error;
    if (!services.start(&error))
        return refuse(error);
    if (parser.isSet(clientSettings) && !services.writeClientSettings(parser.value(clientSettings), &error))
        return refuse(error);
    const ClientStager stager(services, stagerOptions);
    for (const auto &client : staged) {
        if (!stager.stage(client.first, client.second, &error))
            return refuse(error);
    }
    TestControls controls(&services);
    // Armed before the event loop serves anything: a client that reconnects
    // the moment the ports listen meets the fault all the same.
    for (const QString &line : parser.values(testControl)) {
        const QString answer = controls.apply(line);
        if (answer != TestControls::kAccepted)
            return refuse(answer);
    }
    std::printf("lesson-services ready http=%s ws=%s\n", qPrintable(services.httpUrl()), qPrintable(services.wsUrl()));
    std::fflush(stdout);
    // Read only once ready: every answer follows the ready line.
    if (parser.isSet(testControls))
        controls.readFrom(STDIN_FILENO);
    app.exec();
    return 0;
}
