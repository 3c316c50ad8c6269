#pragma once

// The benchmarks' main: the Qt application object and the libraries set up once, as the program does.
#include "corvix/libraryinit.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

inline int runBenchmarks(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    corvix::initLibraries();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    corvix::shutdownLibraries();
    return 0;
}
