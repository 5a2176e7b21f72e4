// Preloaded into a client program, this asks the program's exported
// getVersion for its version, writes "<version> <code>" to the file named by
// ORBI_VERSION_PROBE_OUT and ends the program before it starts. A program
// file cannot be loaded as a library, so the question is asked from inside:
// the client names itself first thing in main, after its own static set-up,
// and this definition takes that call.
#include <QCoreApplication>
#include <QString>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

void QCoreApplication::setApplicationName(const QString &)
{
    using GetVersion = void (*)(std::string &, int &);
    const auto getVersion = reinterpret_cast<GetVersion>(dlsym(RTLD_DEFAULT, "getVersion"));
    const char *out = std::getenv("ORBI_VERSION_PROBE_OUT");
    if (!getVersion || !out)
        _exit(3);
    std::string version;
    int code = 0;
    getVersion(version, code);
    FILE *file = std::fopen(out, "w");
    if (!file)
        _exit(4);
    std::fprintf(file, "%s %d", version.c_str(), code);
    std::fclose(file);
    _exit(0);
}
