// A 1 GiB recorded video moved by copy within one file system, as the move of
// class videos does where a rename cannot ("ours": a copy to a temporary file
// beside the target, a check of its size, the rename and the removal of the
// source), against copy_file_range of the same file followed by the removal
// of the source ("kernel"), in one run. Goal: at least 0.7x.
#include "copyfilethread.h"
#include "filecopy.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kVideoBytes = 1ll << 30;

struct Fixture
{
    Fixture()
    {
        QFile file(source());
        QByteArray block(4 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + (i >> 9));
        ready = file.open(QIODevice::WriteOnly);
        for (qint64 written = 0; ready && written < kVideoBytes; written += block.size())
            ready = file.write(block) == block.size();
    }

    QString source() const { return dir.filePath(QStringLiteral("R1001@1.flv")); }
    QString target() const { return dir.filePath(QStringLiteral("video/R1001@1.flv")); }

    QTemporaryDir dir;
    bool ready = false;
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

bool kernelMove(const QByteArray &from, const QByteArray &to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool copied = in >= 0 && out >= 0;
    while (copied) {
        const ssize_t count = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (count == 0)
            break;
        copied = count > 0;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        copied = ::close(out) == 0 && copied;
    return copied && ::unlink(from.constData()) == 0;
}

// Moves the video by the given way each round and puts it back between rounds.
void moveRounds(benchmark::State &state, const std::function<bool(const Fixture &)> &move)
{
    Fixture &f = fixture();
    if (!f.ready || !QDir().mkpath(f.dir.filePath(QStringLiteral("video")))) {
        state.SkipWithError("no video to move");
        return;
    }
    for (auto _ : state) {
        if (!move(f)) {
            state.SkipWithError("the move failed");
            break;
        }
        state.PauseTiming();
        renameNoReplace(f.target(), f.source());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
}

void ours(benchmark::State &state)
{
    moveRounds(state, [](const Fixture &f) {
        return CopyFileThread::moveFile(f.source(), f.target(), nullptr, copyFileNoReplace, false)
            == CopyFileThread::Copied;
    });
}

void kernel(benchmark::State &state)
{
    moveRounds(state, [](const Fixture &f) {
        return kernelMove(QFile::encodeName(f.source()), QFile::encodeName(f.target()));
    });
}

} // namespace

BENCHMARK(ours)->Name("move/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(kernel)->Name("move/kernel")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

int main(int argc, char **argv)
{
    RatioReporter reporter(
        {{"ours", "kernel", "", 1.0, RatioReporter::Clock::Real, {RatioReporter::Goal::AtLeast, 0.7}}});
    return runQtBenchmarks(argc, argv, reporter);
}
