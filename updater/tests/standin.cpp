// Stands in for the client program in a product folder; the tests build it at
// the versions they need through its version note. Like the client, it
// refuses to run while the updater's segment for the student role exists;
// otherwise it writes its own version to the file ORBI_STANDIN_OUT names and
// ends. With the argument "wait" it stays until it is ended.
#include "elfversionresource.h"
#include "sysvsegmentprobe.h"
#include "updatersegmentkey.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "wait") {
        for (;;)
            QThread::sleep(60);
    }
    if (SysVSegmentProbe().stateOf(updaterSegmentKey(QStringLiteral("student"))) == SegmentState::Held)
        return 3;
    QMap<QString, QString> strings;
    ElfVersionResource().readStrings(QCoreApplication::applicationFilePath(), &strings);
    QFile out(qEnvironmentVariable("ORBI_STANDIN_OUT"));
    if (!out.open(QIODevice::WriteOnly))
        return 2;
    out.write(strings.value(QStringLiteral("ProductVersion")).toUtf8());
    return 0;
}
