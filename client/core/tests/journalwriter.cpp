// Writes one journal as a run of the client does, for a test that runs two
// at once: opens it and says whether it keeps its records on disk, waits for
// "go" on its input, then puts COUNT records (keys 1 to COUNT, each
// "TAG:key"), keeping only the last five, and says whether they reached the
// disk.
#include "session/recordjournal.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: journalwriter PATH COUNT TAG\n");
        return 2;
    }
    const quint64 count = QByteArray(argv[2]).toULongLong();
    const QByteArray tag(argv[3]);
    RecordJournal journal(QString::fromLocal8Bit(argv[1]));
    std::printf("open %s\n", journal.isOnDisk() ? "on disk" : "in memory");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line) || line != "go") {
        std::fprintf(stderr, "journalwriter: no go on the input\n");
        return 2;
    }
    for (quint64 key = 1; key <= count; ++key) {
        journal.put(key, tag + ':' + QByteArray::number(key));
        if (key > 5)
            journal.remove(key - 5);
    }
    std::printf("flushed %s\n", journal.flush() ? "on disk" : "in memory");
    return 0;
}
