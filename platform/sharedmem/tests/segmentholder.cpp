// Creates a one-byte segment under the given key, prints "ready" and holds it
// until its standard input closes.
#include <QCoreApplication>
#include <QSharedMemory>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QSharedMemory segment(QString::fromLocal8Bit(argv[1]));
    if (!segment.create(1))
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    return 0;
}
