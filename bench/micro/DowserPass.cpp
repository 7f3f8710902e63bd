// A whole pass of the component over a small tree, with and without a match handler, and with
// OnFound beside it: the differences are what raising the events costs against the walk itself,
// and what the whole entry costs beside the packed one.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/rtl/Thread.h"
#include "search/Dowser.h"

namespace {

// 40 directories of 50 files each, one level down, a sixth of them *.cpp; made once.
class TSampleTree {
public:
    TSampleTree() {
        char Template[] = "/tmp/micro_bench_tree_XXXXXX";
        Path = mkdtemp(Template);
        const char* Exts[] = {".cpp", ".h", ".txt", ".o", ".md", ".json"};
        for (int d = 0; d < 40; ++d) {
            std::string Dir = Path + "/dir" + std::to_string(d);
            std::filesystem::create_directory(Dir);
            for (int f = 0; f < 50; ++f) {
                std::string Name = Dir + "/file_" + std::to_string(f) + Exts[f % 6];
                int Fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (Fd >= 0) close(Fd);
            }
        }
    }
    ~TSampleTree() { std::filesystem::remove_all(Path); }
    std::string Path;
};

const TSampleTree& Tree() {
    static TSampleTree T;
    return T;
}

struct THandlers {
    void OnMatchFound(System::TObject*, int32_t Time, int32_t, int32_t, const std::string& Name) {
        Bytes += Name.size() + static_cast<uint32_t>(Time & 1);
        ++Matches;
    }
    void OnComplete(System::TObject* Sender) {
        Worker = dynamic_cast<Classes::TThread*>(Sender);
        Done.store(true, std::memory_order_release);
    }
    void OnFound(System::TObject*, const Dowser::TFoundEntry& E) {
        Bytes += static_cast<uint64_t>(E.Size + (E.WriteTimeNs & 1));
    }
    uint64_t Bytes = 0, Matches = 0;
    std::atomic<bool> Done{false};
    Classes::TThread* Worker = nullptr;
};

enum class THandlerSet { None, MatchFound, MatchFoundAndFound };

void DowserPass(benchmark::State& State, THandlerSet Set) {
    const bool WithHandler = Set != THandlerSet::None;
    THandlers H;
    Dowser::TDowser D(nullptr);
    D.SetInitialDir(Tree().Path);
    D.SetFileMask("*.cpp");
    D.SetSearchSubDirs(true);
    if (WithHandler) D.SetOnMatchFound(System::Bind<&THandlers::OnMatchFound>(&H));
    if (Set == THandlerSet::MatchFoundAndFound) D.SetOnFound(System::Bind<&THandlers::OnFound>(&H));
    D.SetOnComplete(System::Bind<&THandlers::OnComplete>(&H));
    for (auto _ : State) {
        H.Done.store(false, std::memory_order_relaxed);
        D.Execute();
        while (!H.Done.load(std::memory_order_acquire)) std::this_thread::yield();
        // The next Execute must find the worker idle, or it is ignored.
        while (!H.Worker->Suspended()) std::this_thread::yield();
    }
    benchmark::DoNotOptimize(H.Bytes);
    State.SetItemsProcessed(State.iterations() * 40 * 52);  // entries scanned per pass, "." and ".." too
    if (WithHandler)
        State.counters["matches"] =
            benchmark::Counter(static_cast<double>(H.Matches), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(DowserPass, NoHandler, THandlerSet::None)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(DowserPass, WithHandler, THandlerSet::MatchFound)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(DowserPass, WithHandlerAndOnFound, THandlerSet::MatchFoundAndFound)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
