// Naming the components of a big form: each name is checked against every other in the owner,
// so reading a form of N components must cost N lookups, not N squared comparisons. The
// complexity Google Benchmark fits over the range says which (it should read O(N)).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/rtl/Component.h"

namespace {

void NameComponentsOfOneOwner(benchmark::State& State) {
    const auto Count = static_cast<int>(State.range(0));
    for (auto _ : State) {
        auto Owner = std::make_unique<Classes::TComponent>(nullptr);
        for (int I = 0; I < Count; ++I) (new Classes::TComponent(Owner.get()))->SetName("Dowser" + std::to_string(I));
        benchmark::DoNotOptimize(Owner->FindComponent("dowser0"));
    }
    State.SetComplexityN(Count);
    State.SetItemsProcessed(State.iterations() * Count);
}
BENCHMARK(NameComponentsOfOneOwner)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
