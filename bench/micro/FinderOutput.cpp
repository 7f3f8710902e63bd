// The finder's own cost per match: formatting a path in each output format into the block
// buffer, against a walk that costs about a microsecond per entry.

#include <benchmark/benchmark.h>

#include <string>

#include "apps/dowser/MatchFormat.h"

namespace {

void AppendMatch(benchmark::State& State, Finder::TFormat Format) {
    const std::string Path = "/home/someone/projects/tree/src/module_12/include/detail/file_0042.cpp";
    const Finder::TFileFacts Facts{true, 12345, 1700000000, 123456789};
    std::string Out;
    Out.reserve(1 << 20);
    for (auto _ : State) {
        Finder::AppendMatch(Out, Format, 0x5A8C6B2D, 0x20, Facts, Path);
        if (Out.size() > (1 << 20) - 512) Out.clear();
    }
    benchmark::DoNotOptimize(Out.data());
    State.SetItemsProcessed(State.iterations());
}

BENCHMARK_CAPTURE(AppendMatch, Lines, Finder::TFormat::Lines);
BENCHMARK_CAPTURE(AppendMatch, Long, Finder::TFormat::Long);
BENCHMARK_CAPTURE(AppendMatch, Json, Finder::TFormat::Json);

}  // namespace
