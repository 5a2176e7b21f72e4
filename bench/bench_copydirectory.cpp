// The updater's folder copy (backup of the product, patched files over it,
// restore) on a product-size tree: about 2 000 files of 1-64 KB in nested
// folders and four of 20-50 MB, copied into an empty target and over a full
// one (every file replaced). "cp" is `cp -a` of the same tree in the same run;
// the goal is within 1.5x of it.
#include "ratioreporter.h"
#include "utility/fileutils.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <random>

namespace {

class Tree
{
public:
    static Tree &instance()
    {
        static Tree tree;
        return tree;
    }

    QString source() const { return m_dir.filePath(QStringLiteral("product")); }
    QString target() const { return m_dir.filePath(QStringLiteral("copy")); }

    void clearTarget() const { QDir(target()).removeRecursively(); }
    void fillTarget() const
    {
        clearTarget();
        utility::copyDirectoryReplacing(source(), target(), true);
    }

private:
    Tree()
    {
        std::mt19937 random(7);
        QByteArray block(64 << 20, 0);
        for (char &byte : block)
            byte = char(random());
        auto write = [&](const QString &path, int size) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(block.constData() + (random() % (block.size() - size)), size);
        };
        for (int i = 0; i < 2000; ++i) {
            const QString folder = QStringLiteral("/lib%1/part%2/").arg(i % 20).arg(i % 7);
            write(source() + folder + QStringLiteral("file%1.dat").arg(i), 1024 + int(random() % (63 * 1024)));
        }
        for (int i = 0; i < 4; ++i)
            write(source() + QStringLiteral("/big%1.bin").arg(i), (20 + 10 * i) << 20);
    }

    QTemporaryDir m_dir;
};

void runCp(const Tree &tree)
{
    // "source/." copies the folder's content into the target, as ours does.
    const int status
        = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), tree.source() + "/.", tree.target()});
    if (status != 0)
        std::fprintf(stderr, "cp failed: %d\n", status);
}

void copyIntoEmpty(benchmark::State &state, bool ours)
{
    const Tree &tree = Tree::instance();
    for (auto _ : state) {
        state.PauseTiming();
        tree.clearTarget();
        QDir().mkpath(tree.target());
        state.ResumeTiming();
        if (ours)
            utility::copyDirectoryReplacing(tree.source(), tree.target(), true);
        else
            runCp(tree);
    }
}

void copyOverFull(benchmark::State &state, bool ours)
{
    const Tree &tree = Tree::instance();
    tree.fillTarget();
    for (auto _ : state) {
        if (ours)
            utility::copyDirectoryReplacing(tree.source(), tree.target(), true);
        else
            runCp(tree);
    }
}

BENCHMARK_CAPTURE(copyIntoEmpty, ours, true)->Name("copy/ours/empty")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(copyIntoEmpty, cp, false)->Name("copy/cp/empty")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(copyOverFull, ours, true)->Name("copy/ours/full")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(copyOverFull, cp, false)->Name("copy/cp/full")->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(
        {{"ours", "cp", "", 1.0, RatioReporter::Clock::Real, {RatioReporter::Goal::AtLeast, 1 / 1.5}}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
