// The name matcher: it runs once for every entry of every directory enumerated.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/rtl/Wildcard.h"

namespace {

// Names shaped like a source tree's: most have an extension, a few do not.
std::vector<std::string> SampleNames() {
    const char* Stems[] = {"main", "util_strings", "Config", "README", "test_parser_2", "x"};
    const char* Exts[] = {".cpp", ".h", ".txt", "", ".tar.gz", ".CPP", ".json"};
    std::vector<std::string> Names;
    for (const char* S : Stems)
        for (const char* E : Exts) Names.push_back(std::string(S) + E);
    return Names;
}

void MatchesMask(benchmark::State& State, const char* Mask) {
    const auto Names = SampleNames();
    for (auto _ : State)
        for (const auto& N : Names) benchmark::DoNotOptimize(SysUtils::MatchesMask(N, Mask));
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Names.size()));
}

BENCHMARK_CAPTURE(MatchesMask, Extension, "*.cpp");
BENCHMARK_CAPTURE(MatchesMask, NoExtension, "*.");
BENCHMARK_CAPTURE(MatchesMask, Everything, "*.*");
BENCHMARK_CAPTURE(MatchesMask, Middle, "*_?*.t*");

}  // namespace
