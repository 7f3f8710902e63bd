#pragma once
// How the pass loops (bench_pass, floorwalk --pass-loop) time one walk over several trees, in
// one process: the trees take turns, half a second unmeasured, then seven rounds each giving every
// tree a quarter of a second of passes (one pass at least), so that whatever else the machine is
// doing falls on every tree alike. A pass that lists other matches than the first over its tree
// ends the loop.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace Bench {

struct TPassTree {
    std::string Dir;
    int Variant = 0;            // which of its program's ways to walk it (bench_pass: the handlers)
    long Matches = -1;          // of the first pass
    std::vector<double> Times;  // of the measured passes, in nanoseconds
};

// One pass over a tree: its wall time in nanoseconds and the matches it listed, negative when the
// pass failed (its program has said why).
struct TPass {
    double Ns;
    long Matches;
};

// Runs the rounds; false when a pass failed or disagreed with the first (with a message from
// Program).
inline bool PassRounds(std::vector<TPassTree>& Trees, const std::function<TPass(const TPassTree&)>& Pass,
                       const char* Program) {
    using Clock = std::chrono::steady_clock;
    auto Passes = [&](TPassTree& T, std::chrono::milliseconds Span, bool Measured) {
        const auto Until = Clock::now() + Span;
        do {
            const TPass P = Pass(T);
            if (P.Matches < 0) return false;
            if (T.Matches < 0) T.Matches = P.Matches;
            if (P.Matches != T.Matches) {
                std::fprintf(stderr, "%s: a pass over %s found %ld matches, the first %ld\n", Program, T.Dir.c_str(),
                             P.Matches, T.Matches);
                return false;
            }
            if (Measured) T.Times.push_back(P.Ns);
        } while (Clock::now() < Until);
        return true;
    };
    const auto WarmSpan = std::chrono::milliseconds(500 / static_cast<int>(std::max<size_t>(1, Trees.size())));
    for (TPassTree& T : Trees)
        if (!Passes(T, WarmSpan, false)) return false;
    for (int Round = 0; Round < 7; ++Round)
        for (TPassTree& T : Trees)
            if (!Passes(T, std::chrono::milliseconds(250), true)) return false;
    return true;
}

// A line for each tree, in order: the median pass in nanoseconds, the fastest pass, the matches of
// a pass and the passes measured.
inline void PrintPassMedians(std::vector<TPassTree>& Trees, FILE* Out) {
    for (TPassTree& T : Trees) {
        std::sort(T.Times.begin(), T.Times.end());
        const size_t N = T.Times.size();
        const double Median = N % 2 ? T.Times[N / 2] : (T.Times[N / 2 - 1] + T.Times[N / 2]) / 2;
        std::fprintf(Out, "%.0f %.0f %ld %zu\n", Median, T.Times.front(), T.Matches, N);
    }
}

}  // namespace Bench
