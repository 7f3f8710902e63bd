#include "bench/Measure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bench/FileText.h"
#include "bench/MachineLoad.h"

namespace Bench {

namespace {

// Sorted because the tools list in different orders. Duplicates stay, so a path listed twice still
// counts as a difference. With StripFields, "12.5 42 /t/a b.txt" becomes "/t/a b.txt": only the
// first two spaces matter, and a line with fewer is kept whole.
std::vector<std::string> SortedLines(const std::string& Text, bool StripFields) {
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    std::string L;
    while (std::getline(In, L)) {
        if (StripFields) {  // "%T@ %s %p": drop the time and the size
            size_t A = L.find(' ');
            size_t B = A == std::string::npos ? A : L.find(' ', A + 1);
            if (B != std::string::npos) L = L.substr(B + 1);
        }
        Lines.push_back(L);
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

std::string FailureOf(const TSample& S) {
    if (S.TimedOut) return "timed out";
    return "exit status " + std::to_string(S.Status);
}

}  // namespace

double TResult::Median() const {
    if (Times.empty()) return NAN;
    std::vector<double> T = Times;
    std::sort(T.begin(), T.end());
    size_t N = T.size();
    return N % 2 ? T[N / 2] : (T[N / 2 - 1] + T[N / 2]) / 2;
}
double TResult::Min() const { return Times.empty() ? NAN : *std::min_element(Times.begin(), Times.end()); }
double TResult::Max() const { return Times.empty() ? NAN : *std::max_element(Times.begin(), Times.end()); }
double TResult::Spread() const {
    if (Times.empty()) return NAN;
    std::vector<double> T = Times;
    std::sort(T.begin(), T.end());
    const size_t N = T.size();
    // Nearest ranks, 1-based: ceil(N/10) and ceil(9N/10).
    const size_t Low = (N + 9) / 10, High = (9 * N + 9) / 10;
    return T[High - 1] / T[Low - 1];
}

const TResult* TComparison::Find(const std::string& Name) const {
    for (const auto& R : Results)
        if (R.Name == Name && R.Usable()) return &R;
    return nullptr;
}

double TComparison::Median(const std::string& Name) const {
    const TResult* R = Find(Name);
    return R ? R->Median() : NAN;
}

bool CanDropCaches() { return geteuid() == 0 && access("/proc/sys/vm/drop_caches", W_OK) == 0; }

void DropCaches() {
    // Comes first because the kernel drops only pages that are already written back.
    sync();
    int Fd = open("/proc/sys/vm/drop_caches", O_WRONLY);
    if (Fd < 0 || write(Fd, "3\n", 2) != 2) {
        std::fprintf(stderr, "bench_run: cannot drop the page cache\n");
        std::exit(1);
    }
    close(Fd);
}

TComparison Measure(TLauncher& Launcher, const std::vector<TTool>& Tools, const TMeasurePlan& Plan) {
    TComparison C;
    C.Results.resize(Tools.size());
    if (!Plan.WarmUp.empty()) Launcher.Run(Plan.WarmUp, "/dev/null", Plan.Pinned, Plan.TimeoutSeconds);

    // The checked run: every listing against the reference walker's.
    std::vector<std::vector<std::string>> Listings(Tools.size());
    std::vector<double> Checked(Tools.size(), 0);
    for (size_t i = 0; i < Tools.size(); ++i) {
        TResult& R = C.Results[i];
        R.Name = Tools[i].Name;
        R.IsReference = Tools[i].IsReference;
        char Temp[] = "/tmp/bench_run_out_XXXXXX";
        close(mkstemp(Temp));
        if (Plan.Cold) DropCaches();
        TSample S = Launcher.Run(Tools[i].Argv, Temp, Plan.Pinned, Plan.TimeoutSeconds);
        std::string Text = ReadFile(Temp);
        unlink(Temp);
        R.Lines = static_cast<long>(std::count(Text.begin(), Text.end(), '\n'));
        Checked[i] = S.Seconds;
        // Exit status 1 is "nothing matched" for the finder; anything above is a failure.
        if (S.TimedOut || S.Status > 1) {
            R.Failed = true;
            R.Failure = FailureOf(S);
            C.Disagreement += Tools[i].Name + ": " + R.Failure + ". ";
            continue;
        }
        Listings[i] = SortedLines(Text, Tools[i].PrintsFields);
        if (Plan.BudgetSeconds > 0) {
            R.Times.push_back(S.Seconds);
            R.MaxRssKiB = S.MaxRssKiB;
        }
    }
    const std::vector<std::string>* Reference = nullptr;
    for (size_t i = 0; i < Tools.size(); ++i)
        if (Tools[i].IsReference && !C.Results[i].Failed) Reference = &Listings[i];
    if (Reference != nullptr)
        for (size_t i = 0; i < Tools.size(); ++i)
            if (!Tools[i].IsReference && !C.Results[i].Failed && Listings[i] != *Reference)
                C.Disagreement += Tools[i].Name + " lists " + std::to_string(Listings[i].size()) +
                                  " entries other than the reference walker's " + std::to_string(Reference->size()) +
                                  ". ";

    std::vector<int> RunsOf(Tools.size(), Plan.Runs);
    if (Plan.BudgetSeconds > 0)
        for (size_t i = 0; i < Tools.size(); ++i) {
            int Fit = Checked[i] > 0 ? static_cast<int>(Plan.BudgetSeconds / Checked[i]) : Plan.Runs;
            RunsOf[i] = std::clamp(Fit, 1, Plan.Runs) - 1;  // the checked run is one of them
        }
    else if (!Plan.Cold)
        for (const TTool& T : Tools) Launcher.Run(T.Argv, "/dev/null", Plan.Pinned, Plan.TimeoutSeconds);
    const int Rounds = *std::max_element(RunsOf.begin(), RunsOf.end());
    const TLoadMark Load = MarkLoad();
    for (int r = 0; r < Rounds; ++r) {
        for (size_t i = 0; i < Tools.size(); ++i) {
            TResult& R = C.Results[i];
            if (R.Failed || r >= RunsOf[i]) continue;
            if (Plan.Cold) DropCaches();
            TSample S = Launcher.Run(Tools[i].Argv, "/dev/null", Plan.Pinned, Plan.TimeoutSeconds);
            if (S.TimedOut || S.Status > 1) {
                R.Failed = true;
                R.Failure = FailureOf(S);
                continue;
            }
            R.Times.push_back(S.Seconds);
            R.MaxRssKiB = std::max(R.MaxRssKiB, S.MaxRssKiB);
        }
        std::fputc('.', stderr);
    }
    if (Rounds > 0) std::fputc('\n', stderr);
    C.OthersCores = OthersCores(Load);
    return C;
}

}  // namespace Bench
