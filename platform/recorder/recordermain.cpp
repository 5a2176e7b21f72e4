// The recorder program: records the screen for the client while it runs.
#include "recorderlink.h"
#include "screenrecorder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

// Turns the command line into the recorder's options, takes the server name and then leaves
// everything to the event loop, where commands arrive. Bad options and a name that cannot be owned
// both end the program with 1.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The local server name to own."),
                                    QStringLiteral("name"), recorderServerName());
    const QCommandLineOption ffmpeg(QStringLiteral("ffmpeg"), QStringLiteral("The ffmpeg program."),
                                    QStringLiteral("path"), QStringLiteral("ffmpeg"));
    const QCommandLineOption testSource(QStringLiteral("test-source"),
                                        QStringLiteral("Record a moving test picture instead of the screen."));
    // The default comes from Options itself, so the help text and the recorder agree, and it
    // passes through the same parsing as a typed value.
    const QCommandLineOption stuckAfter(QStringLiteral("stuck-after-ms"),
                                        QStringLiteral("How long a stop waits for ffmpeg's first frame, and then "
                                                       "for its end, before the segment is given up."),
                                        QStringLiteral("ms"), QString::number(ScreenRecorder::Options().stuckAfterMs));
    parser.addOptions({server, ffmpeg, testSource, stuckAfter});
    // Ends the program itself on --help or an unknown option.
    parser.process(application);

    ScreenRecorder::Options options;
    options.serverName = parser.value(server);
    options.ffmpeg = parser.value(ffmpeg);
    options.testSource = parser.isSet(testSource);
    bool stuckAfterIsNumber = false;
    options.stuckAfterMs = parser.value(stuckAfter).toInt(&stuckAfterIsNumber);
    // "abc" fails the conversion and "0" the range check. A negative wait must not get through:
    // QProcess takes -1 as no time limit.
    if (!stuckAfterIsNumber || options.stuckAfterMs <= 0) {
        qCritical().noquote() << "--stuck-after-ms wants a positive number of milliseconds";
        return 1;
    }
    ScreenRecorder recorder(options);
    // Without the name no command could ever arrive.
    if (!recorder.listen()) {
        qCritical().noquote() << "cannot own the server name" << options.serverName;
        return 1;
    }
    // The recorder is destroyed before the application, and its destructor closes a running
    // segment.
    return application.exec();
}
