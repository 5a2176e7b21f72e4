// Scaling a style sheet's "pxSize" lengths: the one-pass scanner against the
// plain way of one replace pass per number from 300 down to 0. The goal: a
// skin's whole sheet scaled in under a millisecond.
#include "ratioreporter.h"
#include "util/screenscale.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdio>
#include <string>

namespace {

QString replacePasses(QString sheet)
{
    // Counts down because a shorter number can be the tail of a longer one: if 2 went before 12,
    // its pass would match inside "12pxSize" and leave the 1 stranded in front of the scaled
    // value. Replaced text ends in plain "px", so later passes don't scale it again.
    for (int n = 300; n >= 0; --n)
        sheet.replace(QString::number(n) + QLatin1String("pxSize"),
                      QString::number(scaledWidth(n)) + QLatin1String("px"));
    return sheet;
}

// About 50 KB of a skin's rules with a realistic mix of lengths.
const QString &sampleSheet()
{
    // Built once, on the first call, and shared by reference afterwards, so both benchmarks and
    // the check in main work on identical text.
    static const QString sheet = [] {
        QString text;
        // The size is tested before each append, so the sheet ends at or slightly past 51200
        // characters.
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
    // QString holds UTF-16, two bytes to a character, hence the doubling.
    state.SetBytesProcessed(int64_t(state.iterations()) * sheet.size() * 2);
}
BENCHMARK(BM_StyleSheetOnePass)->Name("stylesheet/onepass")->Unit(benchmark::kMicrosecond);

void BM_StyleSheetReplacePasses(benchmark::State &state)
{
    useWideScreen();
    const QString &sheet = sampleSheet();
    // The sheet is passed by value, so the passes edit a copy and every iteration starts from
    // unscaled lengths.
    for (auto _ : state)
        benchmark::DoNotOptimize(replacePasses(sheet));
    state.SetBytesProcessed(int64_t(state.iterations()) * sheet.size() * 2);
}
BENCHMARK(BM_StyleSheetReplacePasses)->Name("stylesheet/replace_passes")->Unit(benchmark::kMicrosecond);

// The ratio, and the one-pass scanner's time against its goal.
class StyleSheetReporter : public RatioReporter
{
public:
    // These names pick out the registered benchmarks to compare, so renaming a benchmark means
    // changing them too.
    StyleSheetReporter()
        : RatioReporter({{"onepass", "replace_passes"}})
    { }

    // The time is divided by 1000 to compare with the limit of 1 ms: 800 us becomes 0.8 and meets
    // it.
    void Finalize() override
    {
        // In the benchmark's unit, microseconds.
        if (const double us = timeOf("stylesheet/onepass"); us > 0)
            goal("one-pass scaling of the whole sheet, ms", us / 1000.0, {Goal::AtMost, 1});
        RatioReporter::Finalize();
    }
};

} // namespace

int main(int argc, char **argv)
{
    useWideScreen();
    // A ratio means something only if both ways give the same sheet, so a mismatch ends the
    // program before anything is timed.
    if (scaleStyleSheet(sampleSheet()) != replacePasses(sampleSheet())) {
        std::fprintf(stderr, "the two ways disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter::note("sheet", "style sheet of " + std::to_string(sampleSheet().size() / 1024) + " KB");
    StyleSheetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
