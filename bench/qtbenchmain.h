#pragma once

// The main of a benchmark program that needs a Qt application object: the
// offscreen platform unless one is named, then every benchmark through the
// given reporter (whose Finalize prints the program's comparisons). A check,
// when given, runs first: a baseline that does not give our result fails the
// program instead of being timed.

#include <benchmark/benchmark.h>

#include <QApplication>

inline int runQtBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter &reporter, bool (*check)() = nullptr)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (check && !check())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
