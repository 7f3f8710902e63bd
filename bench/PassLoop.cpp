// bench_pass MASK DIR...: the component's subdirectory walk (what `dowser -r --below DIR MASK`
// runs) over each DIR, over and over in one process, each match formatted as the finder prints
// it and written to /dev/null in the finder's blocks. The trees take turns: after half a second
// unmeasured, seven rounds, each giving every tree a quarter of a second of passes (one pass at
// least), so that whatever else the machine is doing falls on every tree alike.
//
// Prints a line for each DIR, in order: the median pass in nanoseconds, the fastest pass, the
// matches of a pass and the passes measured.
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
#include <thread>
#include <vector>

#include "apps/dowser/MatchFormat.h"
#include "apps/dowser/OutputBuffer.h"
#include "platform/rtl/Find.h"
#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/Thread.h"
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
    void OnComplete(System::TObject* Sender) {
        Worker.store(dynamic_cast<Classes::TThread*>(Sender));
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
        Classes::TThread* W = Worker.load();
        while (W != nullptr && !W->Suspended() && !W->Finished()) std::this_thread::yield();
        return std::chrono::duration<double, std::nano>(End - Start).count();
    }

    Finder::TOutputBuffer Output;
    long Matches = 0;
    std::atomic<bool> Done{false};
    std::atomic<Classes::TThread*> Worker{nullptr};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_pass MASK DIR...\n");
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
    D.SetFileMask(argv[1]);
    D.SetSearchSubDirs(true);
    D.SetOnMatchFound(System::Bind<&TPasses::OnMatchFound>(&P));
    D.SetOnComplete(System::Bind<&TPasses::OnComplete>(&P));

    std::vector<Bench::TPassTree> Trees;
    for (int i = 2; i < argc; ++i) Trees.push_back({argv[i], -1, {}});
    const bool Agreed = Bench::PassRounds(
        Trees,
        [&](const std::string& Dir) {
            D.SetInitialDir(Dir);
            const double Ns = P.Run(D);
            return Bench::TPass{Ns, P.Matches};
        },
        "bench_pass");
    if (!Agreed) return 1;
    Bench::PrintPassMedians(Trees, stdout);
    return 0;
}
