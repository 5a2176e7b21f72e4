// The directory patcher: hpatchz -C-diff -f <old folder> <package> <out folder>
// writes the new folder into the out folder and exits 0 only when every file
// of it matches its digest. The old folder is only read.
#include "packageapplier.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    // No application object: the patcher needs none, and its memory counts.
    QStringList paths;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QFile::decodeName(argv[i]);
        if (argument == QLatin1String("-f"))
            force = true;
        else if (argument == QLatin1String("-C-diff"))
            continue; // every file is checked in any case
        else
            paths.append(argument);
    }
    if (paths.size() != 3) {
        std::fprintf(stderr, "usage: hpatchz [-C-diff] [-f] <old folder> <package> <out folder>\n");
        return patch::WrongArguments;
    }
    QString error;
    const patch::ExitCode code = patch::applyPackage(paths.at(1), paths.at(0), paths.at(2), force, &error);
    if (code != patch::Done)
        std::fprintf(stderr, "hpatchz: %s\n", qUtf8Printable(error));
    return code;
}
