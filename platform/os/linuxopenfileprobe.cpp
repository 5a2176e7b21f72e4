#include "linuxopenfileprobe.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isNumber(const char *name)
{
    if (*name == 0)
        return false;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// The access mode of the descriptor from its "flags:" line (octal); -1 when
// the line cannot be read, the descriptor being closed meanwhile.
int accessMode(const QByteArray &fdInfoPath)
{
    FILE *info = std::fopen(fdInfoPath.constData(), "re");
    if (!info)
        return -1;
    int mode = -1;
    char line[256];
    while (std::fgets(line, sizeof line, info)) {
        if (std::strncmp(line, "flags:", 6) == 0) {
            char *end = nullptr;
            const unsigned long flags = std::strtoul(line + 6, &end, 8);
            if (end != line + 6)
                mode = int(flags & O_ACCMODE);
            break;
        }
    }
    std::fclose(info);
    return mode;
}

bool writesFile(const QByteArray &processDir, const struct stat &target)
{
    const QByteArray fdDir = processDir + "/fd";
    DIR *descriptors = ::opendir(fdDir.constData());
    if (!descriptors)
        return false; // gone, or another user's process
    bool writes = false;
    while (const dirent *entry = ::readdir(descriptors)) {
        if (!isNumber(entry->d_name))
            continue;
        struct stat opened
        {
        };
        // stat follows the descriptor's link to the open file itself, so a
        // rename or a second hard link does not hide it.
        if (::stat((fdDir + '/' + entry->d_name).constData(), &opened) != 0 || opened.st_dev != target.st_dev
            || opened.st_ino != target.st_ino)
            continue;
        const int mode = accessMode(processDir + "/fdinfo/" + entry->d_name);
        if (mode == O_WRONLY || mode == O_RDWR) {
            writes = true;
            break;
        }
    }
    ::closedir(descriptors);
    return writes;
}

} // namespace

bool LinuxOpenFileProbe::isOpenForWritingElsewhere(const QString &path) const
{
    struct stat target
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &target) != 0 || !S_ISREG(target.st_mode))
        return false;
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return false;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    bool written = false;
    while (const dirent *entry = ::readdir(processes)) {
        if (!isNumber(entry->d_name) || self == entry->d_name)
            continue;
        if (writesFile(QByteArray("/proc/") + entry->d_name, target)) {
            written = true;
            break;
        }
    }
    ::closedir(processes);
    return written;
}

std::unique_ptr<OpenFileProbe> createOpenFileProbe()
{
    return std::make_unique<LinuxOpenFileProbe>();
}
