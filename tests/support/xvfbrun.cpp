// Runs one program on an X server of its own:
//   orbi_xvfbrun <program> [arguments...]
// The program gets DISPLAY and QT_QPA_PLATFORM=xcb; its output passes
// through and its exit code becomes ours (a crash gives 1).

#include "boundprocess.h"
#include "virtualscreen.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: orbi_xvfbrun <program> [arguments...]\n");
        return 2;
    }
    VirtualScreen screen;
    QString error;
    if (!screen.start(&error)) {
        std::fprintf(stderr, "orbi_xvfbrun: %s\n", qPrintable(error));
        return 2;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), screen.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    BoundProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setInputChannelMode(QProcess::ForwardedInputChannel);
    const QString path = arguments.takeFirst();
    program.start(path, arguments);
    if (!program.waitForStarted(-1)) {
        std::fprintf(stderr, "orbi_xvfbrun: cannot start %s: %s\n", qPrintable(path),
                     qPrintable(program.errorString()));
        return 2;
    }
    program.waitForFinished(-1);
    if (program.exitStatus() == QProcess::CrashExit) {
        std::fprintf(stderr, "orbi_xvfbrun: %s crashed\n", qPrintable(path));
        return 1;
    }
    return program.exitCode();
}
