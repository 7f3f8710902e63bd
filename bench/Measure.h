#pragma once
// Timing a set of tools that list the same search: each tool's listing is checked against the
// reference walker's first, then the tools take turns, round by round, so that whatever else the
// machine does falls on all of them alike.

#include <cmath>
#include <string>
#include <vector>

#include "bench/Launcher.h"

namespace Bench {

// One tool of a comparison and the command that runs its search.
struct TTool {
    std::string Name;
    std::vector<std::string> Argv;
    bool IsReference = false;   // the listing every other is checked against
    bool PrintsFields = false;  // lines are "%T@ %s PATH" (GNU find, bfs): only the path is compared
};

// How a comparison is run.
struct TMeasurePlan {
    int Runs = 9;                // timed runs of each tool
    bool Cold = false;           // drop the page cache before each run
    bool Pinned = false;         // every tool on two CPUs
    double BudgetSeconds = 0;    // when set: a tool whose checked run took longer runs fewer times
                                 // (down to the checked run alone), and the checked run counts
    unsigned TimeoutSeconds = 0; // a run taking longer is ended and the tool counted as failed
    std::vector<std::string> WarmUp;  // run once, unmeasured, before anything else
};

struct TResult {
    std::string Name;
    std::vector<double> Times;
    long MaxRssKiB = 0;
    long Lines = -1;
    bool Failed = false;
    std::string Failure;
    bool IsReference = false;

    bool Usable() const { return !Failed && !Times.empty(); }
    double Median() const;
    double Min() const;
    double Max() const;
    // The slowest run over the fastest within the middle 80% of the runs (nearest ranks: the tenth
    // and the ninetieth percentile). Up to nine runs that is every run; over many, the few slowed by
    // something passing on the machine are set aside, as a median sets them aside: over many short
    // runs the slowest one says more about itself than about the machine.
    double Spread() const;
};

struct TComparison {
    std::vector<TResult> Results;
    std::string Disagreement;  // empty when every tool listed what the reference walker listed
    double OthersCores = NAN;  // cores' worth of CPU other programs used meanwhile (see MachineLoad.h)

    const TResult* Find(const std::string& Name) const;
    double Median(const std::string& Name) const;  // NAN when the tool failed or is absent
    double Ratio(const std::string& A, const std::string& B) const { return Median(A) / Median(B); }
};

// Whether this process can drop the page cache (root with a writable /proc/sys/vm/drop_caches).
bool CanDropCaches();
void DropCaches();

TComparison Measure(TLauncher& Launcher, const std::vector<TTool>& Tools, const TMeasurePlan& Plan);

}  // namespace Bench
