// The cost of raising an event: a call through a method pointer, as the worker makes one for
// every match.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/rtl/Method.h"

namespace {

class TCounter {
public:
    void OnMatch(void* Sender, int32_t Time, int32_t Size, int32_t Attr, const std::string& Name) {
        benchmark::DoNotOptimize(Sender);
        Total += static_cast<uint64_t>(Time) + static_cast<uint64_t>(Size) + static_cast<uint64_t>(Attr) +
                 Name.size();
    }
    uint64_t Total = 0;
};

void MethodPointerCall(benchmark::State& State) {
    TCounter Counter;
    auto Handler = System::Bind<&TCounter::OnMatch>(&Counter);
    benchmark::DoNotOptimize(Handler);
    const std::string Name = "/some/directory/below/the/start/file_1234.cpp";
    for (auto _ : State)
        if (Handler.Assigned()) Handler(nullptr, 1, 2, 3, Name);
    benchmark::DoNotOptimize(Counter.Total);
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(MethodPointerCall);

}  // namespace
