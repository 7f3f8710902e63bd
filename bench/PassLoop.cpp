// bench_pass [--found] MASK DIR...: the component's subdirectory walk (what `dowser -r --below
// DIR MASK` runs) over each DIR, over and over in one process, each match formatted as the finder
// prints it and written to /dev/null in the finder's blocks. The matches come from OnMatchFound;
// with --found each DIR is walked a second way as well, its matches from OnFound alone, so that
// what the whole entry costs shows against the event the finder's plain output takes. The trees take turns: after half a second
// unmeasured, seven rounds, each giving every tree a quarter of a second of passes (one pass at
// least), so that whatever else the machine is doing falls on every tree alike.
//
// Prints a line for each DIR (with --found, two: OnMatchFound's, then OnFound's), in order: the
// median pass in nanoseconds, the fastest pass, the matches of a pass and the passes measured.
//
// Why in one process, after a warm-up: what every run of the finder pays whatever the tree
// (starting the process and the read-ahead threads, the first touch of buffers and stacks) is
// paid before the measured passes, and so is the slow start of the first passes, whose helpers
// wake on cores that were idle. A run of the finder on a small tree lasts a few milliseconds, so
// measured from outside it is mostly those costs; here a pass's time over its entries is what an
// entry costs. As in the finder, the handlers change no tree, so the walk
// takes what the read-ahead helpers prepared without looking at it again.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/dowser/MatchFormat.h"
#include "apps/dowser/OutputBuffer.h"
#include "platform/rtl/Find.h"
#include "platform/rtl/MainThreadQueue.h"
#include "bench/PassRounds.h"
#include "search/Dowser.h"

namespace {

class TPasses {
public:
    explicit TPasses(int NullFd) : Output(NullFd) {}

    void OnMatchFound(System::TObject*, int32_t Time, int32_t, int32_t Attr, const std::string& Name) {
        Finder::AppendMatch(Output.Text(), Finder::TFormat::Lines, Time, Attr, {}, Name);
        Output.Appended();
        ++Matches;
    }
    // The same line from the whole entry (the plain format prints no time).
    void OnFound(System::TObject*, const Dowser::TFoundEntry& Entry) {
        Finder::AppendMatch(Output.Text(), Finder::TFormat::Lines, 0, Entry.Attr, {}, Entry.Path);
        Output.Appended();
        ++Matches;
    }
    void OnComplete(System::TObject*) {
        Done.store(true, std::memory_order_release);
        Classes::SignalMainThread();
    }

    // One pass, waited for until the worker is idle again so that the next Execute is not
    // ignored; returns its wall time in nanoseconds.
    double Run(Dowser::TDowser& D) {
        Matches = 0;
        Done.store(false, std::memory_order_relaxed);
        auto Start = std::chrono::steady_clock::now();
        D.Execute();
        while (!Done.load(std::memory_order_acquire)) Classes::CheckSynchronize(1000);
        Output.Flush();
        auto End = std::chrono::steady_clock::now();
        if (!D.WaitForIdle(60000)) {
            std::fprintf(stderr, "bench_pass: a pass did not end within a minute\n");
            std::exit(1);
        }
        return std::chrono::duration<double, std::nano>(End - Start).count();
    }

    Finder::TOutputBuffer Output;
    long Matches = 0;
    std::atomic<bool> Done{false};
};

}  // namespace

int main(int argc, char** argv) {
    const bool Found = argc > 1 && std::string(argv[1]) == "--found";
    const int First = Found ? 2 : 1;  // MASK
    if (argc < First + 2) {
        std::fprintf(stderr, "usage: bench_pass [--found] MASK DIR...\n");
        return 2;
    }
    int NullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (NullFd < 0) {
        std::perror("bench_pass: /dev/null");
        return 2;
    }
    TPasses P(NullFd);
    SysUtils::SetCallersChangeTrees(false);
    Dowser::TDowser D(nullptr);
    D.SetFileMask(argv[First]);
    D.SetSearchSubDirs(true);
    D.SetOnComplete(System::Bind<&TPasses::OnComplete>(&P));

    // Variant 0 hears of the matches through OnMatchFound, 1 through OnFound alone.
    std::vector<Bench::TPassTree> Trees;
    for (int i = First + 1; i < argc; ++i) {
        Trees.push_back({argv[i], 0, -1, {}});
        if (Found) Trees.push_back({argv[i], 1, -1, {}});
    }
    const bool Agreed = Bench::PassRounds(
        Trees,
        [&](const Bench::TPassTree& Tree) {
            D.SetInitialDir(Tree.Dir);
            D.SetOnMatchFound(Tree.Variant == 0 ? System::Bind<&TPasses::OnMatchFound>(&P) : Dowser::TMatchFoundEvent());
            D.SetOnFound(Tree.Variant == 1 ? System::Bind<&TPasses::OnFound>(&P) : Dowser::TFoundEvent());
            const double Ns = P.Run(D);
            return Bench::TPass{Ns, P.Matches};
        },
        "bench_pass");
    if (!Agreed) return 1;
    Bench::PrintPassMedians(Trees, stdout);
    return 0;
}
