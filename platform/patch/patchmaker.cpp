// Makes a directory patch package: patchmaker <old folder> <new folder> <package>.
// An empty or missing old folder gives a full package.
#include "packagemaker.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: patchmaker <old folder> <new folder> <package>\n");
        return 1;
    }
    QString error;
    if (!patch::makePackage(arguments.at(0), arguments.at(1), arguments.at(2), &error)) {
        std::fprintf(stderr, "patchmaker: %s\n", qUtf8Printable(error));
        return 2;
    }
    return 0;
}
