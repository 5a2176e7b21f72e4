// Creates a one-byte segment under the given key file, prints "ready" and
// holds it until its standard input closes; when it cannot, it says why on
// its standard error and ends at once with status 3. With a user id after
// the key, the segment is handed to that user first (root only), as if that
// user had made it.
#include "sysvsegment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <sys/shm.h>
#include <sys/stat.h>

namespace {

bool giveTo(const SysVSegment &segment, uid_t owner)
{
    struct shmid_ds status
    {
    };
    if (::shmctl(segment.id(), IPC_STAT, &status) == -1)
        return false;
    status.shm_perm.uid = owner;
    return ::shmctl(segment.id(), IPC_SET, &status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    // The key file's folder, private as the updater makes it.
    ::mkdir(QFile::encodeName(QFileInfo(key).path()).constData(), 0700);
    SysVSegment segment(key);
    if (segment.create() != SysVSegment::Result::Created) {
        std::fprintf(stderr, "segmentholder: no segment: %s\n", qPrintable(segment.errorString()));
        return 3;
    }
    if (argc == 3 && !giveTo(segment, uid_t(QByteArray(argv[2]).toUInt()))) {
        std::fprintf(stderr, "segmentholder: the segment cannot be handed over\n");
        return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    return 0;
}
