// bench_cancel [--cancels N] [--seed N] MASK DIR: how soon a pass ends once it is cancelled. The
// component's subdirectory walk over DIR (in `make bench` the latency fixture's mount, where every
// call waits a round trip) is started N times (default 50) and cancelled each time at a random
// moment of it; the time from Cancel to the start of OnComplete on the worker thread is measured.
//
// Prints one line: the median and the worst of those times in nanoseconds, the cancels measured,
// the median whole pass in nanoseconds, and the cancels that came too late (the pass had ended).
// Fails where a pass reports anything after its OnComplete, or where cancels keep missing.
//
// The moments are spread evenly over the first nine tenths of a whole pass, whose length is
// measured first; the seed makes them the same from run to run. As in the finder, the handlers
// change no tree.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Find.h"
#include "search/Dowser.h"

namespace {

using TClock = std::chrono::steady_clock;

// The handlers: the end of each pass on the worker thread, and any event that comes after it.
class TWatch {
public:
    void OnMatchFound(System::TObject*, int32_t, int32_t, int32_t, const std::string&) { Event(); }
    void OnProgress(System::TObject*, const std::string&, const std::string&) { Event(); }
    void OnComplete(System::TObject*) {
        if (std::this_thread::get_id() == MainThread) return;  // the run's end, not a pass's
        CompletedAt.store(TClock::now().time_since_epoch().count(), std::memory_order_relaxed);
        Completed.store(true, std::memory_order_release);
    }

    // Starts a pass and returns when it is under way.
    void Start(Dowser::TDowser& D) {
        Completed.store(false, std::memory_order_relaxed);
        D.Execute();
    }
    // Waits until the pass started has ended; false after a minute.
    bool WaitForEnd(Dowser::TDowser& D) { return D.WaitForIdle(60000) && Completed.load(std::memory_order_acquire); }
    TClock::time_point CompletedTime() const {
        return TClock::time_point(TClock::duration(CompletedAt.load(std::memory_order_relaxed)));
    }

    std::atomic<long> Late{0};  // events of a pass after its OnComplete

private:
    void Event() {
        if (Completed.load(std::memory_order_acquire)) Late.fetch_add(1, std::memory_order_relaxed);
    }

    const std::thread::id MainThread = std::this_thread::get_id();
    std::atomic<bool> Completed{false};
    std::atomic<TClock::rep> CompletedAt{0};
};

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    const size_t N = V.size();
    return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

[[noreturn]] void Usage(const char* Message) {
    std::fprintf(stderr, "bench_cancel: %s\nusage: bench_cancel [--cancels N] [--seed N] MASK DIR\n", Message);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    int Cancels = 50;
    unsigned long Seed = 1;
    std::vector<std::string> Args;
    for (int i = 1; i < argc; ++i) {
        const std::string A = argv[i];
        if ((A == "--cancels" || A == "--seed") && i + 1 < argc) {
            char* End = nullptr;
            const long V = std::strtol(argv[++i], &End, 10);
            if (*End != '\0' || V < 1 || V > 100000) Usage(("bad value for " + A).c_str());
            if (A == "--cancels") Cancels = static_cast<int>(V);
            else Seed = static_cast<unsigned long>(V);
        } else if (A.size() > 1 && A[0] == '-') {
            Usage(("unknown option " + A).c_str());
        } else {
            Args.push_back(A);
        }
    }
    if (Args.size() != 2) Usage("MASK and DIR are both needed");

    TWatch W;
    SysUtils::SetCallersChangeTrees(false);
    Dowser::TDowser D(nullptr);
    D.SetFileMask(Args[0]);
    D.SetInitialDir(Args[1]);
    D.SetSearchSubDirs(true);
    D.SetOnMatchFound(System::Bind<&TWatch::OnMatchFound>(&W));
    D.SetOnProgress(System::Bind<&TWatch::OnProgress>(&W));
    D.SetOnComplete(System::Bind<&TWatch::OnComplete>(&W));

    // A whole pass, the first one unmeasured: the kernel's names come in, the helpers start.
    std::vector<double> Whole;
    for (int i = 0; i < 4; ++i) {
        const auto Began = TClock::now();
        W.Start(D);
        if (!W.WaitForEnd(D)) {
            std::fprintf(stderr, "bench_cancel: a pass over %s did not end within a minute\n", Args[1].c_str());
            return 1;
        }
        if (i > 0) Whole.push_back(std::chrono::duration<double, std::nano>(W.CompletedTime() - Began).count());
    }
    const double WholeNs = Median(Whole);

    std::mt19937_64 Random(Seed);
    std::uniform_real_distribution<double> Moment(0.0, 0.9 * WholeNs);
    std::vector<double> Taken;
    long TooLate = 0;
    while (static_cast<int>(Taken.size()) < Cancels) {
        if (TooLate > 10L * Cancels) {
            std::fprintf(stderr, "bench_cancel: %ld cancels over %s came after their pass's end or did not take\n",
                         TooLate, Args[1].c_str());
            return 1;
        }
        const auto At = std::chrono::nanoseconds(static_cast<long long>(Moment(Random)));
        const auto Began = TClock::now();
        W.Start(D);
        std::this_thread::sleep_until(Began + At);
        const auto Asked = TClock::now();
        D.Cancel();
        if (!W.WaitForEnd(D)) {
            std::fprintf(stderr, "bench_cancel: a cancelled pass over %s did not end within a minute\n",
                         Args[1].c_str());
            return 1;
        }
        // A pass that ended on its own before the cancel could take has nothing to measure.
        if (W.CompletedTime() < Asked || !D.Cancelled()) {
            ++TooLate;
            continue;
        }
        Taken.push_back(std::chrono::duration<double, std::nano>(W.CompletedTime() - Asked).count());
    }
    if (W.Late.load() != 0) {
        std::fprintf(stderr, "bench_cancel: %ld events came after their pass's OnComplete\n", W.Late.load());
        return 1;
    }
    std::printf("%.0f %.0f %zu %.0f %ld\n", Median(Taken), *std::max_element(Taken.begin(), Taken.end()), Taken.size(),
                WholeNs, TooLate);
    return 0;
}
