// nivalo_bench: the primitives, whole frames, and a summary of the frame-cost ratios.

#include <benchmark/benchmark.h>

#include "support.h"

int main(int argc, char** argv) {
    nivalo::bench::registerPrimitives();
    nivalo::bench::registerFrames();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nivalo::bench::printSummary();
    return 0;
}
