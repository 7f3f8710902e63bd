// walk_probe ROOT COMPONENTS: COMPONENTS components walk ROOT's subdirectories with the mask "*",
// all at once, and the probe prints what they reported. The fault tests start it with the limits
// they put the walk under (descriptors, cores), so that the enumeration and its read-ahead
// helpers start afresh under those limits, as they do in a program run under `ulimit -n` or
// `taskset`; a child forked from the test runner would inherit helpers that no longer run there.
//
// Output: "helpers N" (the read-ahead helpers that ran), then one line for each distinct walk
// "PROGRESS MATCHES DIGEST xCOUNT": how many of each event, a digest of every event's kind and
// path in the order they came, and how many components reported exactly that, most first.
// Exit status 0; 2 on a usage error; 3 when a pass did not end within its time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/FindReadAhead.h"
#include "search/Dowser.h"

namespace {

// What one component reported, in the order it came.
struct TWalkDigest {
    long Progress = 0, Matches = 0;
    uint64_t Hash = 1469598103934665603ull;  // FNV-1a over every event's kind and path
    std::atomic<bool> Done{false};

    void Add(char Kind, const std::string& Path) {
        (Kind == 'P' ? Progress : Matches) += 1;
        Hash = (Hash ^ static_cast<unsigned char>(Kind)) * 1099511628211ull;
        for (const char C : Path) Hash = (Hash ^ static_cast<unsigned char>(C)) * 1099511628211ull;
        Hash = (Hash ^ 0xFFu) * 1099511628211ull;
    }
    void OnProgress(System::TObject*, const std::string& Dir, const std::string&) { Add('P', Dir); }
    void OnMatch(System::TObject*, int32_t, int32_t, int32_t, const std::string& Name) { Add('M', Name); }
    void OnComplete(System::TObject*) { Done.store(true, std::memory_order_release); }

    std::string Line() const {
        return std::to_string(Progress) + " " + std::to_string(Matches) + " " + std::to_string(Hash);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: walk_probe ROOT COMPONENTS\n");
        return 2;
    }
    const std::string Root = argv[1];
    const size_t Count = static_cast<size_t>(std::atoi(argv[2]));
    std::vector<TWalkDigest> Digests(Count);
    {
        std::vector<std::unique_ptr<Dowser::TDowser>> Walkers;
        for (TWalkDigest& W : Digests) {
            auto D = std::make_unique<Dowser::TDowser>(nullptr);
            D->SetOnProgress(System::Bind<&TWalkDigest::OnProgress>(&W));
            D->SetOnMatchFound(System::Bind<&TWalkDigest::OnMatch>(&W));
            D->SetOnComplete(System::Bind<&TWalkDigest::OnComplete>(&W));
            D->SetInitialDir(Root);
            D->SetFileMask("*");
            D->SetSearchSubDirs(true);
            Walkers.push_back(std::move(D));
        }
        for (auto& D : Walkers) D->Execute();
        const auto End = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        for (const TWalkDigest& W : Digests)
            while (!W.Done.load(std::memory_order_acquire)) {
                if (std::chrono::steady_clock::now() > End) {
                    std::printf("a pass did not end\n");
                    std::fflush(stdout);
                    std::_Exit(3);  // destroying its component would wait for it
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
    }
    std::map<std::string, size_t> Seen;
    for (const TWalkDigest& W : Digests) ++Seen[W.Line()];
    std::multimap<size_t, std::string, std::greater<>> ByCount;
    for (const auto& [Line, N] : Seen) ByCount.emplace(N, Line);
    std::printf("helpers %zu\n", SysUtils::ReadAheadHelpers());
    for (const auto& [N, Line] : ByCount) std::printf("%s x%zu\n", Line.c_str(), N);
    return 0;
}
