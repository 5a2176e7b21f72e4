// Scaling a style sheet's "pxSize" lengths: the one-pass scanner against the
// plain way of one replace pass per number from 300 down to 0.
#include "util/screenscale.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdio>
#include <map>
#include <string>

namespace {

QString replacePasses(QString sheet)
{
    for (int n = 300; n >= 0; --n)
        sheet.replace(QString::number(n) + QLatin1String("pxSize"),
                      QString::number(scaledWidth(n)) + QLatin1String("px"));
    return sheet;
}

// About 50 KB of a skin's rules with a realistic mix of lengths.
const QString &sampleSheet()
{
    static const QString sheet = [] {
        QString text;
        for (int i = 0; text.size() < 50 * 1024; ++i) {
            text += QStringLiteral("QPushButton#btnTool%1{min-width:%2pxSize;min-height:%3pxSize;font-size:%4pxSize;"
                                   "border-radius:%5pxSize;padding:2pxSize %6pxSize;"
                                   "background:rgba(0,0,0,127);color:#333333;}\n"
                                   "QLabel#lbTitle%1{font-family:\"Microsoft YaHei\";margin:0pxSize %7pxSize;}\n")
                        .arg(i)
                        .arg(32 + i % 90)
                        .arg(24 + i % 50)
                        .arg(12 + i % 9)
                        .arg(i % 12)
                        .arg(8 + i % 7)
                        .arg(280 + i % 100);
        }
        return text;
    }();
    return sheet;
}

void useWideScreen()
{
    setScreenMetrics(ScreenMetrics {0, 1920, 1080, 96, 96});
}

void BM_StyleSheetOnePass(benchmark::State &state)
{
    useWideScreen();
    const QString &sheet = sampleSheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(scaleStyleSheet(sheet));
    state.SetBytesProcessed(int64_t(state.iterations()) * sheet.size() * 2);
}
BENCHMARK(BM_StyleSheetOnePass)->Unit(benchmark::kMicrosecond);

void BM_StyleSheetReplacePasses(benchmark::State &state)
{
    useWideScreen();
    const QString &sheet = sampleSheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(replacePasses(sheet));
    state.SetBytesProcessed(int64_t(state.iterations()) * sheet.size() * 2);
}
BENCHMARK(BM_StyleSheetReplacePasses)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then how many times faster the scanner is.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            m_microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto onePass = m_microseconds.find("BM_StyleSheetOnePass");
        const auto passes = m_microseconds.find("BM_StyleSheetReplacePasses");
        if (onePass == m_microseconds.end() || passes == m_microseconds.end() || onePass->second <= 0)
            return;
        std::printf("style sheet of %d KB: one pass %.1f us, replace passes %.1f us, ratio %.1fx faster\n",
                    int(sampleSheet().size() / 1024), onePass->second, passes->second,
                    passes->second / onePass->second);
    }

private:
    std::map<std::string, double> m_microseconds;
};

} // namespace

int main(int argc, char **argv)
{
    useWideScreen();
    if (scaleStyleSheet(sampleSheet()) != replacePasses(sampleSheet())) {
        std::fprintf(stderr, "the two ways disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
