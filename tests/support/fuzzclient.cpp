#include "fuzzclient.h"

#include "log/tavrolog.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <string>

void prepareFuzzClient(const char *name)
{
    static std::string programName(name);
    static int argc = 1;
    static char *argv[] = {programName.data(), nullptr};
    static QCoreApplication application(argc, argv);
    static QTemporaryDir dataHome;
    static const bool started = [] {
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        TavroLog::instance()->start();
        return true;
    }();
    Q_UNUSED(started)
}
