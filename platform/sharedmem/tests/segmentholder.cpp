// Creates a one-byte segment under the given native key, prints "ready" and holds it
// until its standard input closes. With a user id after the key, the segment
// is handed to that user first (root only), as if that user had made it.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>

#include <cstdio>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

namespace {

bool giveTo(const QSharedMemory &segment, uid_t owner)
{
    const int id = ::shmget(::ftok(QFile::encodeName(segment.nativeKey()).constData(), 'Q'), 0, 0);
    struct shmid_ds status
    {
    };
    if (id == -1 || ::shmctl(id, IPC_STAT, &status) == -1)
        return false;
    status.shm_perm.uid = owner;
    return ::shmctl(id, IPC_SET, &status) == 0;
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
    QSharedMemory segment;
    segment.setNativeKey(key);
    if (!segment.create(1))
        return 3;
    if (argc == 3 && !giveTo(segment, uid_t(QByteArray(argv[2]).toUInt())))
        return 4;
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    return 0;
}
