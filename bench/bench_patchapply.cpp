// Applying a directory patch, by our patcher ("ours", the hpatchz program),
// beside `zstd -d --patch-from` ("zstd") and `bspatch` ("bspatch") on the same
// old and new data, each run as its own process:
//   binary/... : a 50 MB program with 1 % of its bytes edited in scattered places;
//   tree/...   : a product-size folder with 5 % of its files changed (the tools
//                that patch one file get the two folders as tar archives).
// Reported: time (ratio), peak resident memory of the process and package size.
// Goal: within 1.5x of zstd's time and no more peak memory than it.
#include "packagemaker.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <algorithm>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

struct Run
{
    int status = -1;
    double peakMb = 0;
};

// Runs a program, waits for it and prints its exit status and its peak
// resident memory in KiB. A process's peak carries over an exec, so the
// program is started from this small process, not from the benchmark's own
// large one.
int measuredRun(char **command)
{
    pid_t pid = 0;
    if (posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ) != 0)
        return 1;
    int status = 0;
    struct rusage usage
    {
    };
    if (wait4(pid, &status, 0, &usage) != pid)
        return 1;
    std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
    return 0;
}

Run runMeasured(const QStringList &command)
{
    QProcess helper;
    helper.start(QCoreApplication::applicationFilePath(), QStringList {"--measured-run"} + command);
    Run run;
    if (!helper.waitForFinished(600000))
        return run;
    const QList<QByteArray> figures = helper.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() == 2) {
        run.status = figures.at(0).toInt();
        run.peakMb = figures.at(1).toDouble() / 1024.0;
    }
    return run;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Bytes that compress like a program does, not like noise.
QByteArray programBytes(qint64 size, std::mt19937 &random)
{
    QByteArray bytes(int(size), 0);
    static const char words[][8] = {"mov", "call", "push", "ret", "lea", "jmp", "\x48\x89\xe5", "\x0f\x1f\x40"};
    for (int i = 0; i < bytes.size();) {
        const char *word = words[random() % 8];
        for (const char *c = word; *c && i < bytes.size(); ++c)
            bytes[i++] = *c;
        if (i < bytes.size())
            bytes[i++] = char(random());
    }
    return bytes;
}

void editScattered(QByteArray &bytes, double share, std::mt19937 &random)
{
    const int edits = int(bytes.size() * share / 64);
    for (int e = 0; e < edits; ++e) {
        const int at = int(random() % quint32(bytes.size() - 64));
        for (int i = 0; i < 64; ++i)
            bytes[at + i] = char(random());
    }
}

struct Case
{
    QString oldDir, newDir, package; // ours
    QString oldFile, newFile, zstdPatch, bsPatch; // the one-file tools
    double packageMb = 0, zstdMb = 0, bsMb = 0;
};

class Data
{
public:
    static Data &instance()
    {
        static Data data;
        return data;
    }
    Case binary;
    Case tree;
    QString out(const QString &name) const { return m_dir.filePath(name); }

private:
    Data()
    {
        std::mt19937 random(11);
        binary = prepare("binary", random, [&](const QString &oldDir, const QString &newDir) {
            QByteArray program = programBytes(50ll << 20, random);
            writeFile(oldDir + "/OrbiClient", program);
            editScattered(program, 0.01, random);
            writeFile(newDir + "/OrbiClient", program);
        });
        tree = prepare("tree", random, [&](const QString &oldDir, const QString &newDir) {
            for (int i = 0; i < 2000; ++i) {
                const QString name = QStringLiteral("/lib%1/part%2/file%3.dat").arg(i % 20).arg(i % 7).arg(i);
                QByteArray bytes = programBytes(1024 + random() % (63 * 1024), random);
                writeFile(oldDir + name, bytes);
                if (i % 20 == 0)
                    editScattered(bytes, 0.05, random);
                writeFile(newDir + name, bytes);
            }
            for (int i = 0; i < 2; ++i) {
                QByteArray bytes = programBytes(8ll << 20, random);
                writeFile(oldDir + QStringLiteral("/big%1.bin").arg(i), bytes);
                if (i == 0)
                    editScattered(bytes, 0.01, random);
                writeFile(newDir + QStringLiteral("/big%1.bin").arg(i), bytes);
            }
        });
    }

    template<typename Fill> Case prepare(const QString &name, std::mt19937 &, Fill fill)
    {
        Case c;
        c.oldDir = m_dir.filePath(name + "/old");
        c.newDir = m_dir.filePath(name + "/new");
        fill(c.oldDir, c.newDir);
        c.package = m_dir.filePath(name + "/update.pkg");
        QString error;
        if (!patch::makePackage(c.oldDir, c.newDir, c.package, &error))
            std::fprintf(stderr, "maker: %s\n", qUtf8Printable(error));
        // One file each for the other tools: the program itself, or the folders as tar archives.
        if (name == "binary") {
            c.oldFile = c.oldDir + "/OrbiClient";
            c.newFile = c.newDir + "/OrbiClient";
        } else {
            c.oldFile = m_dir.filePath(name + "/old.tar");
            c.newFile = m_dir.filePath(name + "/new.tar");
            QProcess::execute("tar", {"cf", c.oldFile, "-C", c.oldDir, "."});
            QProcess::execute("tar", {"cf", c.newFile, "-C", c.newDir, "."});
        }
        c.zstdPatch = m_dir.filePath(name + "/update.zst");
        c.bsPatch = m_dir.filePath(name + "/update.bsdiff");
        QProcess::execute("zstd", {"-q", "-f", "--patch-from=" + c.oldFile, c.newFile, "-o", c.zstdPatch});
        QProcess::execute("bsdiff", {c.oldFile, c.newFile, c.bsPatch});
        c.packageMb = QFileInfo(c.package).size() / 1048576.0;
        c.zstdMb = QFileInfo(c.zstdPatch).size() / 1048576.0;
        c.bsMb = QFileInfo(c.bsPatch).size() / 1048576.0;
        return c;
    }

    QTemporaryDir m_dir;
};

void measure(benchmark::State &state, const QStringList &command, double packageMb)
{
    double peak = 0;
    for (auto _ : state) {
        const Run run = runMeasured(command);
        if (run.status != 0) {
            state.SkipWithError("the patch did not apply");
            break;
        }
        peak = std::max(peak, run.peakMb);
    }
    state.counters["peak_MB"] = peak;
    state.counters["package_MB"] = packageMb;
}

void ours(benchmark::State &state, bool binary)
{
    Data &data = Data::instance();
    const Case &c = binary ? data.binary : data.tree;
    measure(state, {HPATCHZ, "-C-diff", "-f", c.oldDir, c.package, data.out("ours-out")}, c.packageMb);
}

void zstd(benchmark::State &state, bool binary)
{
    Data &data = Data::instance();
    const Case &c = binary ? data.binary : data.tree;
    measure(state, {"zstd", "-q", "-f", "-d", "--patch-from=" + c.oldFile, c.zstdPatch, "-o", data.out("zstd-out")},
            c.zstdMb);
}

void bspatch(benchmark::State &state, bool binary)
{
    Data &data = Data::instance();
    const Case &c = binary ? data.binary : data.tree;
    measure(state, {"bspatch", c.oldFile, data.out("bspatch-out"), c.bsPatch}, c.bsMb);
}

BENCHMARK_CAPTURE(ours, binary, true)->Name("binary/ours")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(zstd, binary, true)->Name("binary/zstd")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(bspatch, binary, true)
    ->Name("binary/bspatch")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(ours, tree, false)->Name("tree/ours")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(zstd, tree, false)->Name("tree/zstd")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(bspatch, tree, false)
    ->Name("tree/bspatch")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The ratio tables, and each case's peak memory against zstd's.
class PatchReporter : public RatioReporter
{
public:
    PatchReporter()
        : RatioReporter({{"ours", "zstd", "", 1.0, Clock::Real, {Goal::AtLeast, 1 / 1.5}}, {"ours", "bspatch"}})
    { }

    void Finalize() override
    {
        for (const std::string kind : {"binary", "tree"}) {
            const auto ours = counterOf(kind + "/ours", "peak_MB");
            const auto zstd = counterOf(kind + "/zstd", "peak_MB");
            if (ours && zstd && *zstd > 0)
                goal(kind + ": peak memory, ours over zstd's", *ours / *zstd, {Goal::AtMost, 1});
        }
        RatioReporter::Finalize();
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == "--measured-run")
        return measuredRun(argv + 2);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PatchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
