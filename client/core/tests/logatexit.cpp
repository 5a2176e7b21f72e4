// A program that logs while it ends, for the log writer's tests: an object
// made after the writer, but before a call site's first line, logs through
// that call site from its destructor, as the thread of a service such an
// object owns still does while the program's static objects go.
// The log folder is the user's data folder (XDG_DATA_HOME).
#include "log/tavrolog.h"

#include <QCoreApplication>

namespace {

void report(const QString &what)
{
    TLOG_INFO(what);
}

struct ReportsAtItsEnd
{
    ~ReportsAtItsEnd() { report(QStringLiteral("at the end")); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    TavroLog::instance()->start();
    static ReportsAtItsEnd service;
    report(QStringLiteral("running"));
    return 0;
}
