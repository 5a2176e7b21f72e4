// Arms crash dumps, then dies the way the test asks:
//   crashhelper <folder> <prefix> <withMap 0|1> segv|abort|fpe|disarmed
#include "nybreakpad.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

volatile int g_zero = 0;
volatile int g_one = 1; // both unknown, so a real division instruction runs

__attribute__((noinline)) void crashInNamedFrame(const char *how)
{
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    if (std::strcmp(how, "fpe") == 0)
        std::printf("%d\n", g_one / g_zero);
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    auto dumper = std::make_unique<NyBreakpad>();
    if (!dumper->setDumpPath(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), argv[3][0] == '1'))
        return 3;
    if (std::strcmp(argv[4], "disarmed") == 0)
        dumper.reset();
    crashInNamedFrame(argv[4]);
    return 0;
}
