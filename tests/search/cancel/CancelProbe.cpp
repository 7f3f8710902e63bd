// cancel_probe ROOT ROUNDS: a component walks the subdirectories of ROOT with the mask "*" once
// whole, then ROUNDS times cancelled at a random moment of the pass, then whole again. Each
// cancelled pass must report a prefix of the whole pass's events, then OnComplete, then nothing;
// the two whole passes must be alike. Prints "cancels N median_ms M worst_ms W" (from Cancel to
// OnComplete).
// Exit status 0 when all held; 1 with the reason when not; 2 on a usage error; 3 when a pass
// did not end within a minute (a hang: destroying its component would wait for it).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search/Dowser.h"

namespace {

using TClock = std::chrono::steady_clock;

class TEvents {
public:
    void Progress(System::TObject*, const std::string& Dir, const std::string&) { Note("progress " + Dir); }
    void Match(System::TObject*, int32_t, int32_t, int32_t, const std::string& Name) { Note("match " + Name); }
    void Complete(System::TObject*) {
        Completed = TClock::now();
        Note("complete");
    }

    std::vector<std::string> Take() {
        std::lock_guard G(Lock);
        return std::move(Lines);
    }
    TClock::time_point Completed;

private:
    void Note(std::string Line) {
        std::lock_guard G(Lock);
        Lines.push_back(std::move(Line));
    }
    std::mutex Lock;
    std::vector<std::string> Lines;
};

void WaitOrQuit(Dowser::TDowser& D) {
    if (D.WaitForIdle(60000)) return;
    std::printf("a pass did not end within a minute\n");
    std::fflush(stdout);
    std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cancel_probe ROOT ROUNDS\n");
        return 2;
    }
    const int Rounds = std::atoi(argv[2]);
    TEvents E;
    Dowser::TDowser D(nullptr);
    D.SetOnProgress(System::Bind<&TEvents::Progress>(&E));
    D.SetOnMatchFound(System::Bind<&TEvents::Match>(&E));
    D.SetOnComplete(System::Bind<&TEvents::Complete>(&E));
    D.SetInitialDir(argv[1]);
    D.SetFileMask("*");
    D.SetSearchSubDirs(true);

    const auto Start = TClock::now();
    D.Execute();
    WaitOrQuit(D);
    const auto WholeTime = TClock::now() - Start;
    const std::vector<std::string> Whole = E.Take();
    if (Whole.size() < 100) {
        std::printf("the whole pass reported %zu events, too few to cancel in\n", Whole.size());
        return 1;
    }
    std::mt19937 Random(20270103);
    std::vector<double> Ms;
    int Failures = 0;
    for (int Round = 0; Round < Rounds; ++Round) {
        const auto Delay = std::chrono::duration_cast<TClock::duration>(
            WholeTime * std::uniform_real_distribution<double>(0.02, 0.9)(Random));
        D.Execute();
        std::this_thread::sleep_for(Delay);
        const auto Cancelled = TClock::now();
        D.Cancel();
        WaitOrQuit(D);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // anything that would still come
        const std::vector<std::string> Got = E.Take();
        const bool Prefix = !Got.empty() && Got.back() == "complete" && Got.size() <= Whole.size() &&
                            std::equal(Got.begin(), Got.end() - 1, Whole.begin());
        if (!Prefix) {
            std::printf("round %d: %zu events, not a prefix of the whole pass's %zu then OnComplete\n", Round,
                        Got.size(), Whole.size());
            ++Failures;
        }
        if (Got.size() < Whole.size())
            Ms.push_back(std::chrono::duration<double, std::milli>(E.Completed - Cancelled).count());
    }
    D.Execute();
    WaitOrQuit(D);
    if (E.Take() != Whole) {
        std::printf("the whole pass after the cancels differs from the first\n");
        ++Failures;
    }
    if (Ms.empty()) {
        std::printf("no cancel landed inside a pass\n");
        return 1;
    }
    std::sort(Ms.begin(), Ms.end());
    std::printf("cancels %zu median_ms %.2f worst_ms %.2f\n", Ms.size(), Ms[Ms.size() / 2], Ms.back());
    return Failures ? 1 : 0;
}
