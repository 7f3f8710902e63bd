// Entries scanned per second: FindFirst/FindNext over one directory of generated files, with
// every entry returned, with a mask that keeps about one in six, and with the walk's own question
// (names without an extension that are directories), which keeps only "." and "..".

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/micro/SampleFiles.h"
#include "platform/rtl/Find.h"

namespace {

// A directory of Count files with mixed extensions, made once and removed at exit.
class TSampleDir {
public:
    explicit TSampleDir(int Count) { Micro::MakeSampleFiles(Folder.Path, Count); }
    Micro::TSampleFolder Folder{"micro_bench"};
};

constexpr int SampleSize = 10000;

const TSampleDir& Sample() {
    static TSampleDir Dir(SampleSize);
    return Dir;
}

void Enumerate(benchmark::State& State, const char* Mask, int32_t Attr) {
    const std::string Pattern = Sample().Folder.Path + "/" + Mask;
    int64_t Returned = 0;
    for (auto _ : State) {
        SysUtils::TSearchRec F;
        for (int R = SysUtils::FindFirst(Pattern, Attr, F); R == 0; R = SysUtils::FindNext(F)) {
            benchmark::DoNotOptimize(F.Time);
            ++Returned;
        }
        SysUtils::FindClose(F);
    }
    State.SetItemsProcessed(State.iterations() * (SampleSize + 2));
    State.counters["returned"] =
        benchmark::Counter(static_cast<double>(Returned), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(Enumerate, AllEntries, "*", SysUtils::faAnyFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Enumerate, OneInSix, "*.cpp", SysUtils::faAnyFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Enumerate, SubdirsOnly, "*.", SysUtils::faDirectory)->Unit(benchmark::kMicrosecond);

}  // namespace
