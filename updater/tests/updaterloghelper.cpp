// Opens the updater log in the folder it is given and writes one line.
#include "utility/updaterlog.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installUpdaterLog(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    qInfo("log helper ran");
    uninstallUpdaterLog();
    return 0;
}
