#pragma once
// The main of the chart benchmarks: an offscreen application, the benchmarks reported by
// a reporter that prints their ratios, then the benchmark's own widgets freed before the
// application goes.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <functional>

inline int RunOffscreenBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter &reporter,
                                  const std::function<void()> &freeWidgets = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (freeWidgets) freeWidgets();
    return 0;
}
