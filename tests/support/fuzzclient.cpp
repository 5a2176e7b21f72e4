/*
 * Builds the process-wide setup from function statics, so only the first call's name counts.
 */
#include "fuzzclient.h"

#include "log/tavrolog.h"
#include "testdatahome.h"

#include <QCoreApplication>

#include <string>

void prepareFuzzClient(const char *name)
{
    static std::string programName(name);
    // QCoreApplication keeps references to argc and argv, so both must outlive it.
    static int argc = 1;
    static char *argv[] = {programName.data(), nullptr};
    static QCoreApplication application(argc, argv);
    static TestDataHome dataHome;
    static const bool started = [] {
        TavroLog::instance()->start();
        return true;
    }();
    Q_UNUSED(started)
}
