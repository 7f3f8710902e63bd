// readahead_probe FAST SLOW: in one process, a walk over FAST (the helpers start), one over SLOW, a
// tree on a file system that makes every call wait (more helpers start for it), then three more
// over FAST, each a component walking the subdirectories with the mask "*" and the handlers
// changing no tree, as in the finder. Prints "cores N" (the helpers after the first walk),
// "grown N" (after the walk over SLOW) and "reading N" (the most that read at once during the
// last three walks).
// Exit status 0; 2 on a usage error; 3 when a walk did not end within its time.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindReadAhead.h"
#include "search/Dowser.h"

namespace {

struct TDone {
    std::atomic<bool> Done{false};
    void OnComplete(System::TObject*) { Done.store(true, std::memory_order_release); }
};

void Walk(const std::string& Root) {
    TDone Done;
    auto D = std::make_unique<Dowser::TDowser>(nullptr);
    D->SetOnComplete(System::Bind<&TDone::OnComplete>(&Done));
    D->SetInitialDir(Root);
    D->SetFileMask("*");
    D->SetSearchSubDirs(true);
    D->Execute();
    const auto End = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!Done.Done.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > End) {
            std::printf("a walk did not end\n");
            std::fflush(stdout);
            std::_Exit(3);  // destroying its component would wait for it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: readahead_probe FAST SLOW\n");
        return 2;
    }
    SysUtils::SetCallersChangeTrees(false);
    Walk(argv[1]);
    std::printf("cores %zu\n", SysUtils::ReadAheadHelpers());
    Walk(argv[2]);
    std::printf("grown %zu\n", SysUtils::ReadAheadHelpers());
    SysUtils::ReadAheadMostReading();  // counted from here on
    for (int I = 0; I < 3; ++I) Walk(argv[1]);
    std::printf("reading %zu\n", SysUtils::ReadAheadMostReading());
    return 0;
}
