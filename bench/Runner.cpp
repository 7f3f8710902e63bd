// bench_run: times the finder against the reference walker, the parallel floor, fd, bfs and GNU
// find on generated trees, on all cores and pinned to two, and over the latency fixture; prints
// markdown tables of medians, ratios and targets (to stdout and to --out).
//
//   bench_run [--bin DIR] [--trees DIR] [--runs N] [--cold-runs N] [--net-runs N]
//             [--net-budget SECONDS] [--mask MASK] [--out FILE] [--quick] [--no-cold] [--no-net]
//             [--only SECTION,...]
//
// --only runs the sections named (local: the recursive walk and the big directory; syscalls;
// cost: cost per entry; formats: -l and --json; net: the latency fixture; cancel: how soon a
// cancelled pass ends over the fixture; found: what OnFound costs against OnMatchFound); the
// report's targets are then those of the sections run.
//
// Every figure of one report comes from one run of this program, the tools taking turns round by
// round. Warm runs follow one unmeasured run; cold runs (root only) drop the page cache before
// each. Before timing, every tool's listing must equal the reference walker's. Peak memory is
// each process's ru_maxrss. The reference walker, one thread doing the same calls each run, is
// the yardstick of how quiet the machine was: where its runs spread widely, the report says so.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/CallCount.h"
#include "bench/FileText.h"
#include "bench/LatencyMount.h"
#include "bench/Launcher.h"
#include "bench/MachineLoad.h"
#include "bench/Measure.h"
#include "bench/UsableCores.h"
#include "bench/WalkRules.h"

using namespace Bench;

namespace {

struct TOptions {
    std::string Bin;
    std::string Trees;
    std::string Out = "bench/results.md";
    std::string Mask = "*.txt";
    int Runs = 9;
    int ColdRuns = 5;
    int NetRuns = 3;
    double NetBudget = 30;
    bool Quick = false;  // small trees and few runs: a check that the machinery works
    bool NoCold = false;
    bool NoNet = false;
    std::vector<std::string> Only;  // the sections to run (local, syscalls, cost, formats, net, cancel, found); empty: all
    bool Selected(const std::string& Section) const {
        return Only.empty() || std::find(Only.begin(), Only.end(), Section) != Only.end();
    }
};

[[noreturn]] void Usage(const std::string& Message) {
    std::fprintf(stderr,
                 "bench_run: %s\nusage: bench_run [--bin DIR] [--trees DIR] [--runs N] [--cold-runs N] [--net-runs N]\n"
                 "                 [--net-budget SECONDS] [--mask MASK] [--out FILE] [--quick] [--no-cold] [--no-net]\n"
                 "                 [--only local,syscalls,cost,formats,net,cancel,found]\n",
                 Message.c_str());
    std::exit(2);
}

// Returns what Command printed to stdout, less trailing newlines and spaces. The exit status is
// dropped, and a shell that cannot be started looks like one that printed nothing, so callers test
// the text: `command -v bfs` with an empty result means bfs is not there.
std::string Shell(const std::string& Command) {
    std::string Result;
    FILE* P = popen(Command.c_str(), "r");
    if (P == nullptr) return Result;
    char Buf[4096];
    size_t N;
    while ((N = fread(Buf, 1, sizeof Buf, P)) > 0) Result.append(Buf, N);
    pclose(P);
    while (!Result.empty() && (Result.back() == '\n' || Result.back() == ' ')) Result.pop_back();
    return Result;
}

// Ratios with a missing or zero side arrive here as NAN or infinity and are shown as "n/a", so the
// table code can divide without checking first.
std::string Fixed(double V, int Digits) {
    if (std::isnan(V) || std::isinf(V)) return "n/a";
    char B[64];
    std::snprintf(B, sizeof B, "%.*f", Digits, V);
    return B;
}

// Set during static initialisation, before main, so the elapsed times take in the generating of
// trees as well.
const auto Began = std::chrono::steady_clock::now();

double Elapsed() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count(); }

void Progress(const std::string& What) {
    // The minutes are floored because "%.0f" would round: 90 seconds are 1.5 minutes and have to
    // show as 1:30, not 2:30. Goes to stderr, since stdout carries the report.
    std::fprintf(stderr, "bench_run [%3.0f:%02d] %s\n", std::floor(Elapsed() / 60), static_cast<int>(Elapsed()) % 60,
                 What.c_str());
}

// One generated tree: where it lives and what made it.
struct TTree {
    TTree() = default;
    TTree(std::string Name, long Files, long Dirs = 0, bool Flat = false)
        : Name(std::move(Name)), Files(Files), Dirs(Dirs), Flat(Flat) {}

    std::string Name;
    long Files = 0;
    long Dirs = 0;  // 0: one per 21 files
    bool Flat = false;
    std::string Path;

    // Directories below the top (the generator's count takes the top in).
    long DirCount() const { return Flat ? 0 : (Dirs > 0 ? Dirs : std::max(1L, Files / 21)) - 1; }
    // The generator's arguments, and also the text of the tree's stamp: a change of count or shape
    // changes the recipe, and EnsureTree then generates the tree again. The latency tree at full
    // size gives "--seed 1 --files 20000 --dirs 1300".
    std::string Recipe() const {
        return "--seed 1 --files " + std::to_string(Files) + (Dirs > 0 ? " --dirs " + std::to_string(Dirs) : "") +
               (Flat ? " --flat" : "");
    }
    // For headings. 300000 files with Dirs left at 0 make 300000 / 21 = 14285 directories, shown
    // as 14284 because the top is not counted.
    std::string Note() const {
        return std::to_string(Files) + " files" + (Flat ? " in one directory" : " in " + std::to_string(DirCount()) + " directories");
    }
};

// Generates T unless its directory exists and its stamp holds the same recipe. The stamp is
// removed together with the old tree and written only after the generator has succeeded, so a
// generation broken off halfway is started over by the next run instead of being timed as it
// stands.
void EnsureTree(const TOptions& O, const TTree& T) {
    std::string Stamp = O.Trees + "/" + T.Name + ".stamp";
    if (Exists(T.Path) && ReadFile(Stamp) == T.Recipe()) return;
    Progress("generating " + T.Path + " (" + T.Recipe() + ")");
    std::filesystem::create_directories(std::filesystem::path(T.Path).parent_path());
    // The generator's stdout is sent to stderr so that stdout holds the report alone.
    std::string Cmd = "rm -rf '" + T.Path + "' '" + Stamp + "' && '" + O.Bin + "/treegen' " + T.Recipe() + " '" +
                      T.Path + "' >&2";
    if (std::system(Cmd.c_str()) != 0) {
        std::fprintf(stderr, "bench_run: could not generate %s\n", T.Path.c_str());
        std::exit(1);
    }
    std::ofstream(Stamp) << T.Recipe();
}

// What a walk below Root reads: the directories it enters (names without a '.', directories, not
// links), and the entries of Root and of every directory it enters.
struct TWalked {
    long Directories = 0;
    long Entries = 0;
};

TWalked Walked(const std::string& Root) {
    TWalked W;
    std::function<void(const std::string&)> Visit = [&](const std::string& Dir) {
        DIR* D = opendir(Dir.c_str());
        if (D == nullptr) return;
        std::vector<std::string> Subs;
        while (const dirent* E = readdir(D)) {
            std::string Name = E->d_name;
            if (IsDots(Name)) continue;
            ++W.Entries;
            if (!WalkedInto(Name)) continue;
            struct stat St;
            if (lstat((Dir + "/" + Name).c_str(), &St) == 0 && S_ISDIR(St.st_mode)) Subs.push_back(Dir + "/" + Name);
        }
        closedir(D);
        W.Directories += static_cast<long>(Subs.size());
        for (const auto& S : Subs) Visit(S);
    };
    Visit(Root);
    return W;
}

long WalkedDirectories(const std::string& Root) { return Walked(Root).Directories; }

// The median of a program's medians over its turns (the upper one of an even count).
double MedianOfTurns(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

// The reading of the figures is written by hand, below the tables, under this heading: a new
// report keeps the old one's, which names the run it reads, until someone writes it anew.
const std::string NotesHeading = "## Reading the figures\n";

// The hand-written section of Report, from its heading to the end; empty where there is none.
std::string KeptNotes(const std::string& Report) {
    const size_t At = Report.find("\n" + NotesHeading);
    return At == std::string::npos ? std::string() : Report.substr(At);
}

// A pattern for find's -path that matches Dir literally.
std::string GlobQuoted(const std::string& Dir) {
    std::string S;
    for (char C : Dir) {
        // find's -path takes a pattern, so a tree under /t/a[1] has to be given as /t/a\[1\];
        // unquoted, [1] would match the single character 1.
        if (C == '*' || C == '?' || C == '[' || C == ']' || C == '\\') S.push_back('\\');
        S.push_back(C);
    }
    return S;
}

// One row of the targets table. Bound is text for the reader only; the comparison itself is made
// by whoever adds the row and arrives as Met, so the two have to be changed together.
struct TTarget {
    std::string What;
    double Measured;
    std::string Bound;
    bool Met;
};

// One of the two ways every comparison is run. Short is more than a label: it is part of the keys
// of Kept, which Overview spells out again.
struct TCores {
    bool Pinned;
    std::string Label;  // for headings
    std::string Short;  // for target names
};

class TRunner {
public:
    explicit TRunner(TOptions O) : O(std::move(O)) {}
    int Run();

private:
    // The tools' commands for one search.
    std::vector<TTool> Below(const std::string& Dir, unsigned FloorThreads = 0) const;
    // Has no parallel floor: a single directory gives it no subtrees to share out among threads.
    std::vector<TTool> Single(const std::string& Dir) const;
    std::vector<TTool> Only(std::vector<TTool> Tools, const std::vector<std::string>& Names) const;

    // Runs Tools under Plan and appends its table; also keeps the reference walker's spread.
    TComparison Section(const std::string& Title, const std::vector<TTool>& Tools, TMeasurePlan Plan, bool Local);
    std::string Table(const TComparison& C) const;
    // Measured may be NAN, for a comparison that was not run or a tool that failed. Such a row is
    // still added, never as met, and the report shows it as "not measured".
    void Target(const std::string& What, double Measured, const std::string& Bound, bool Met) {
        Goals.push_back({What, Measured, Bound, !std::isnan(Measured) && Met});
    }
    // Find returns usable results only, so a dowser that is missing or failed leaves the peak as
    // it was.
    void NoteMemory(const TComparison& C) {
        if (const TResult* D = C.Find("dowser")) PeakDowserKiB = std::max(PeakDowserKiB, D->MaxRssKiB);
    }

    void LocalComparisons();
    void Syscalls();
    void CostPerEntry();
    void OutputFormats();
    void Network();
    void CancelLatency();
    void FoundCost();
    // Why the latency fixture cannot be mounted here; empty where it may be.
    std::string FixtureUnavailable() const;
    // The fixture over the network tree at Point, every call waiting DelayUs; null with Why set
    // where it could not be mounted.
    std::unique_ptr<TLatencyMount> MountFixture(const std::string& Point, long DelayUs, std::string& Why) const;
    // Runs Argv once through the launcher and returns what it printed; Status says how it ended.
    std::string RunForOutput(const std::vector<std::string>& Argv, bool Pinned, unsigned TimeoutSeconds,
                             int& Status);
    std::string MachineNote() const;
    std::string Overview() const;

    TOptions O;
    TLauncher Launcher;
    std::string Dowser, RefWalk, FloorWalk;
    bool HaveDowser = false, HaveFd = false, HaveBfs = false, Cold = false;
    std::vector<TCores> CoreSets;
    TTree Main, Big, Net;
    std::vector<TTree> Sizes;
    std::string Md;
    std::vector<TTarget> Goals;
    long PeakDowserKiB = 0;
    // One figure of one comparison, for the quiet judge.
    struct TSectionFigure {
        std::string Section;
        double Value;
    };
    std::vector<TSectionFigure> Spreads;  // the reference walker's (TResult::Spread)
    std::vector<TSectionFigure> Loads;    // the cores' worth of CPU others used (TComparison::OthersCores)
    void NoteLoad(const std::string& What, const TComparison& C) { NoteLoad(What, C.OthersCores); }
    void NoteLoad(const std::string& What, double OthersCores) {
        if (!std::isnan(OthersCores)) Loads.push_back({What, OthersCores});
    }
    std::map<std::string, TComparison> Kept;  // by "warm|two" etc., for the overview
    std::string StartLoad;
};

// The commands that search below Dir without Dir's own entries. Syscalls depends on two things
// here: dowser comes first when it is there, and both dowser and the reference walker take the
// directory and the mask as their last two arguments.
std::vector<TTool> TRunner::Below(const std::string& Dir, unsigned FloorThreads) const {
    std::vector<TTool> T;
    // Two components below Dir at least, which leaves out Dir's own entries: with Dir /t, /t/a.txt
    // does not match and /t/s/a.txt does.
    const std::string Path = GlobQuoted(Dir) + "/*/*";
    if (HaveDowser) T.push_back({"dowser", {Dowser, "-r", "--below", Dir, O.Mask}});
    T.push_back({"reference walker", {RefWalk, "--below", Dir, O.Mask}, true});
    std::vector<std::string> Floor{FloorWalk};
    // With 0 the option is left out and the floor picks its own number of threads.
    if (FloorThreads > 0) Floor.insert(Floor.end(), {"--threads", std::to_string(FloorThreads)});
    Floor.insert(Floor.end(), {Dir, O.Mask});
    T.push_back({"parallel floor", Floor});
    if (HaveFd) T.push_back({"fd", {"fdfind", "-u", "-g", "-i", "--min-depth", "2", "-E", "*.*/", O.Mask, Dir}});
    // GNU find and bfs: -H follows DIR where it is a link, and no link below it.
    auto FindForm = [&](const char* Program) {
        // Directories with a dot in their name are pruned on the left of -o; what is left is
        // matched and printed on the right. -mindepth 1 keeps Dir itself from being tested, so a
        // Dir with a dot in its own name is not pruned.
        return std::vector<std::string>{Program, "-H",   Dir,    "-mindepth", "1",      "-type",  "d",
                                        "-name", "*.*",  "-prune", "-o",      "-path",  Path,     "-iname",
                                        O.Mask,  "-printf", "%T@ %s %p\n"};
    };
    // The last flag marks output with time and size in front of the path, which have to be cut off
    // before the listings are compared.
    if (HaveBfs) T.push_back({"bfs", FindForm("bfs"), false, true});
    T.push_back({"GNU find", FindForm("find"), false, true});
    return T;
}

std::vector<TTool> TRunner::Single(const std::string& Dir) const {
    std::vector<TTool> T;
    if (HaveDowser) T.push_back({"dowser", {Dowser, Dir, O.Mask}});
    T.push_back({"reference walker", {RefWalk, Dir, O.Mask}, true});
    if (HaveFd) T.push_back({"fd", {"fdfind", "-u", "-g", "-i", "--max-depth", "1", O.Mask, Dir}});
    // -maxdepth 1 takes the place of the pruning in Below: nothing under Dir is entered, so no
    // directory has to be shut out.
    auto FindForm = [&](const char* Program) {
        return std::vector<std::string>{Program, "-H",      Dir,    "-mindepth", "1", "-maxdepth", "1",
                                        "-iname", O.Mask,   "-printf", "%T@ %s %p\n"};
    };
    if (HaveBfs) T.push_back({"bfs", FindForm("bfs"), false, true});
    T.push_back({"GNU find", FindForm("find"), false, true});
    return T;
}

// Works on its own copy and keeps the order of Tools; names that match no tool are ignored, so
// asking for dowser where it was not built does no harm.
std::vector<TTool> TRunner::Only(std::vector<TTool> Tools, const std::vector<std::string>& Names) const {
    std::erase_if(Tools, [&](const TTool& T) { return std::find(Names.begin(), Names.end(), T.Name) == Names.end(); });
    return Tools;
}

std::string TRunner::Table(const TComparison& C) const {
    // A ratio column for each yardstick the comparison has.
    std::vector<std::pair<std::string, std::string>> Against;  // (tool, heading)
    // A yardstick gets its column if it took part, even if it failed. Its median is then NAN and
    // the column reads "n/a".
    for (const auto& [Tool, Heading] : {std::pair<std::string, std::string>{"parallel floor", "x floor"},
                                        {"reference walker", "x reference"},
                                        {"fd", "x fd"}})
        if (std::any_of(C.Results.begin(), C.Results.end(), [&](const TResult& R) { return R.Name == Tool; }))
            Against.push_back({Tool, Heading});
    // Header and rule grow side by side: each yardstick adds one cell to both, as markdown needs
    // the same number of cells in the two lines.
    std::string S = "| tool | median ms | min ms | max ms | runs |", Rule = "|---|---:|---:|---:|---:|";
    for (const auto& A : Against) {
        S += " " + A.second + " |";
        Rule += "---:|";
    }
    S += " listed | peak RSS MiB |\n" + Rule + "---:|---:|\n";
    for (const auto& R : C.Results) {
        // A failed tool keeps a row that says why. The name and the failure fill two cells, and
        // the remaining 5 plus one for each yardstick are left empty: with three yardsticks that
        // is 2 + 8, the 10 columns of the header.
        if (!R.Usable()) {
            S += "| " + R.Name + " | failed: " + R.Failure + " |";
            for (size_t Cell = 0; Cell < 5 + Against.size(); ++Cell) S += " |";
            S += "\n";
            continue;
        }
        const double M = R.Median();
        S += "| " + R.Name + " | " + Fixed(M * 1e3, 1) + " | " + Fixed(R.Min() * 1e3, 1) + " | " + Fixed(R.Max() * 1e3, 1) +
             " | " + std::to_string(R.Times.size()) + " |";
        // This tool's median over the yardstick's, so above 1 is slower; the yardstick's own row
        // shows 1.00.
        for (const auto& A : Against) S += " " + Fixed(M / C.Median(A.first), 2) + " |";
        S += " " + std::to_string(R.Lines) + " | " + Fixed(static_cast<double>(R.MaxRssKiB) / 1024.0, 1) + " |\n";
    }
    return S;
}

TComparison TRunner::Section(const std::string& Title, const std::vector<TTool>& Tools, TMeasurePlan Plan, bool Local) {
    Progress(Title);
    TComparison C = Measure(Launcher, Tools, Plan);
    Md += "### " + Title + "\n\n" + Table(C) + "\n";
    if (!C.Disagreement.empty()) Md += "**Listings differ:** " + C.Disagreement + "\n\n";
    if (const TResult* R = C.Find("reference walker"); R && Local && R->Times.size() >= 3)
        Spreads.push_back({Title, R->Spread()});
    NoteLoad(Title, C);
    NoteMemory(C);
    return C;
}

// Runs three groups of comparisons, each on every core set and each warm and then cold: the walk
// over the main tree, the walk that meets the big directory, and that directory searched alone.
// The first two add targets, the last only tables.
void TRunner::LocalComparisons() {
    auto Plan = [&](bool IsCold, bool Pinned) {
        TMeasurePlan P;
        P.Runs = IsCold ? O.ColdRuns : O.Runs;
        P.Cold = IsCold;
        P.Pinned = Pinned;
        // Ten minutes for a run; a tool that takes longer is ended and shown as failed, so one
        // that hangs cannot hold up the report for good.
        P.TimeoutSeconds = 600;
        return P;
    };
    Md += "## The recursive walk (" + Main.Note() + ")\n\n";
    for (const auto& Cores : CoreSets)
        for (bool IsCold : {false, true}) {
            // A comparison not run leaves its targets "not measured".
            TComparison C;
            // Where cold runs are not possible C stays empty. Its ratios are then NAN, and the
            // targets below are still added, as not measured.
            if (!IsCold || Cold) {
                C = Section(std::string(IsCold ? "Cold" : "Warm") + " cache, " + Cores.Label, Below(Main.Path),
                            Plan(IsCold, Cores.Pinned), true);
                // Makes keys such as "warm|two cores". Overview looks up these exact strings, so a
                // change of wording here has to be made there as well, or its cells turn into
                // dashes.
                Kept[std::string(IsCold ? "cold" : "warm") + "|" + Cores.Short] = C;
            }
            // Each of the four combinations has its own yardstick and bound. A ratio is dowser's
            // median over the other tool's, so 40 ms against 50 ms gives 0.80, which is ahead.
            if (!IsCold && Cores.Pinned) {
                Target("warm, two cores: dowser / fd (ahead of fd)", C.Ratio("dowser", "fd"), "< 1.00",
                       C.Ratio("dowser", "fd") < 1.0);
                Target("warm, two cores: dowser / parallel floor", C.Ratio("dowser", "parallel floor"), "<= 1.30",
                       C.Ratio("dowser", "parallel floor") <= 1.3);
            } else if (IsCold && Cores.Pinned) {
                Target("cold, two cores: dowser / fd", C.Ratio("dowser", "fd"), "<= 1.00", C.Ratio("dowser", "fd") <= 1.0);
            } else if (!IsCold) {
                Target("warm, all cores: dowser / parallel floor", C.Ratio("dowser", "parallel floor"), "<= 2.00",
                       C.Ratio("dowser", "parallel floor") <= 2.0);
            } else {
                Target("cold, all cores: dowser / parallel floor", C.Ratio("dowser", "parallel floor"), "<= 1.15",
                       C.Ratio("dowser", "parallel floor") <= 1.15);
            }
        }

    // The search starts one level up because --below never lists the start directory's own
    // entries: given the big directory itself, it would find nothing in it.
    const std::string Parent = std::filesystem::path(Big.Path).parent_path().string();
    Md += "## A big directory met by the recursive walk (" + Big.Note() + ", searched as `-r --below` over its parent)\n\n";
    for (const auto& Cores : CoreSets)
        for (bool IsCold : {false, true}) {
            TComparison C;
            if (!IsCold || Cold)
                C = Section(std::string(IsCold ? "Cold" : "Warm") + " cache, " + Cores.Label, Below(Parent),
                            Plan(IsCold, Cores.Pinned), true);
            if (!IsCold)
                Target("big directory, warm, " + Cores.Short + ": dowser / reference walker",
                       C.Ratio("dowser", "reference walker"), "<= 1.10", C.Ratio("dowser", "reference walker") <= 1.1);
            else
                Target("big directory, cold, " + Cores.Short + ": dowser / fd", C.Ratio("dowser", "fd"), "<= 1.00",
                       C.Ratio("dowser", "fd") <= 1.0);
        }

    Md += "## The same big directory searched alone (`dowser DIR MASK`, one directory)\n\n";
    // No targets here, so a cold comparison that cannot be run is simply left out.
    for (const auto& Cores : CoreSets)
        for (bool IsCold : {false, true}) {
            if (IsCold && !Cold) continue;
            Section(std::string(IsCold ? "Cold" : "Warm") + " cache, " + Cores.Label, Single(Big.Path),
                    Plan(IsCold, Cores.Pinned), true);
        }
}

// Counts the system calls of each walk and divides them by the directories entered, so that the
// figures do not depend on the size of the tree. It then breaks dowser's calls down by name and by
// thread, and last counts its stat calls in the big directory.
void TRunner::Syscalls() {
    const TCallCounter Counter;
    // Without a counter the section is just this note. It adds no targets, unlike the timed
    // sections, whose targets then appear as not measured.
    if (!Counter.Available()) {
        Md += "## System calls\n\n" + Counter.Description() + ".\n\n";
        return;
    }
    // The second size, 100000 files, or 10000 with --quick.
    const TTree& T = Sizes[1];
    Progress("system calls on " + T.Path);
    const long Dirs = WalkedDirectories(T.Path);
    // At least 1 in the divisor, so a tree with no directory to enter does not divide by zero.
    const auto PerDir = [&](long Calls) { return static_cast<double>(Calls) / static_cast<double>(std::max(1L, Dirs)); };
    Md += "## System calls of the recursive walk (" + T.Note() + ", " + std::to_string(Dirs) +
          " of them entered; one run each, " + Counter.Description() + ")\n\n"
          "| tool | cores | threads started | getdents64 | openat (failed) | stat calls | close | other | all | per directory | x reference |\n"
          "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    // The finder starts the component's worker; any thread beyond it is a read-ahead helper.
    const auto Helpers = [](const TCallCounts& C) {
        // Four threads started are the worker and "with 3 helpers". The number goes into the label
        // because it can differ between all cores and two.
        const long N = C.ThreadsStarted() - 1;
        return N > 0 ? "with " + std::to_string(N) + " helpers" : std::string("without helpers");
    };
    TCallCounts Reference;
    std::vector<std::pair<std::string, TCallCounts>> Walks;  // dowser's, by cores and helpers
    std::vector<std::pair<std::string, TCallCounts>> Rows;   // every tool's, in the table's order
    for (const auto& Cores : CoreSets)
        for (const auto& Tool : Below(T.Path)) {
            if (Cores.Pinned && Tool.Name != "dowser") continue;  // one-thread tools make the same calls
            TCallCounts C = Counter.Count(Launcher, Tool.Argv, Cores.Pinned);
            // The reference walker is counted in the unpinned pass only, and that one count serves
            // the pinned rows too.
            if (Tool.IsReference) Reference = C;
            if (Tool.Name == "dowser") Walks.push_back({Cores.Short + ", " + Helpers(C), C});
            Rows.push_back({Tool.Name + " | " + Cores.Short, C});
        }
    // NAN when the reference could not be counted, which turns each ratio built on it into "n/a"
    // and each target into "not measured".
    const double RefPerDir = Reference.Counted ? PerDir(Reference.All) : NAN;
    for (const auto& [Label, C] : Rows) {
        if (!C.Counted) {
            Md += "| " + Label + " | not counted | | | | | | | | |\n";
            continue;
        }
        // The stat calls are taken off separately, as they have a column of their own beside the
        // three calls named here.
        const long Other = C.OtherThan({"getdents64", "openat", "close"}) - C.Stats();
        Md += "| " + Label + " | " + std::to_string(C.ThreadsStarted()) + " | " + std::to_string(C.Of("getdents64")) + " | " +
              std::to_string(C.Of("openat")) + " (" + std::to_string(C.FailedOpens) + ") | " + std::to_string(C.Stats()) +
              " | " + std::to_string(C.Of("close")) + " | " + std::to_string(Other) + " | " + std::to_string(C.All) + " | " +
              Fixed(PerDir(C.All), 1) + " | " + Fixed(PerDir(C.All) / RefPerDir, 2) + " |\n";
    }
    Md += "\n";
    const std::string Distorted = Counter.Distorts() ? " (under strace: distorted)" : "";
    for (const auto& [Label, C] : Walks) {
        const double Ratio = C.Counted ? PerDir(C.All) / RefPerDir : NAN;
        Target("system calls per directory, " + Label + Distorted + ": dowser / reference walker", Ratio, "<= 1.15",
               Ratio <= 1.15);
    }

    // Where the walk's calls beyond the reference walker's are: each call by name, per directory.
    if (Reference.Counted) {
        // The calls made at least once in a hundred directories by one of them, the most made first;
        // the rest (a program's start and end) go with the other calls.
        std::map<std::string, long> Most;
        // The list holds pointers into Reference and Walks, so neither may change while the loop
        // runs. For every call name the largest count among them is kept, so a call that only
        // dowser makes still gets its row.
        for (const TCallCounts* C : [&] {
                 std::vector<const TCallCounts*> All{&Reference};
                 for (const auto& W : Walks) All.push_back(&W.second);
                 return All;
             }())
            for (const auto& [Name, N] : C->ByName) Most[Name] = std::max(Most[Name], N);
        std::vector<std::string> Names;
        for (const auto& [Name, N] : Most)
            if (PerDir(N) >= 0.01) Names.push_back(Name);
        // Stable, so calls with equal counts stay in the map's alphabetical order and the table
        // does not change between runs for that reason.
        std::stable_sort(Names.begin(), Names.end(), [&](const std::string& A, const std::string& B) {
            return Most[A] > Most[B];
        });
        Md += "Each call per directory entered, dowser against the reference walker (`+` is dowser's extra):\n\n"
              "| call | reference walker |";
        std::string Rule = "|---|---:|";
        for (const auto& [Label, C] : Walks) {
            Md += " dowser, " + Label + " | + |";
            Rule += "---:|---:|";
        }
        Md += "\n" + Rule + "\n";
        // One row: the reference walker's figure, then for each of dowser's walks its figure and
        // the difference. The difference can be negative where dowser makes fewer of a call.
        auto Row = [&](const std::string& Name, const std::function<long(const TCallCounts&)>& Of) {
            Md += "| " + Name + " | " + Fixed(PerDir(Of(Reference)), 2) + " |";
            for (const auto& [Label, C] : Walks)
                Md += " " + Fixed(PerDir(Of(C)), 2) + " | " + Fixed(PerDir(Of(C) - Of(Reference)), 2) + " |";
            Md += "\n";
        };
        for (const auto& Name : Names) Row(Name, [&](const TCallCounts& C) { return C.Of(Name); });
        Row("openat that failed", [](const TCallCounts& C) { return C.FailedOpens; });
        // Leaves out exactly the calls that got rows above, so a call under the one-in-a-hundred
        // limit ends up here instead of vanishing.
        Row("other calls", [&](const TCallCounts& C) { return C.OtherThan(Names); });
        Row("all", [](const TCallCounts& C) { return C.All; });
        Md += "\n";
    }

    // Which of dowser's threads make them: one more run each, every call of a walk recorded.
    std::string Split;
    if (HaveDowser)
        for (const auto& Cores : CoreSets) {
            // front() is dowser because HaveDowser holds and Below puts it first.
            const TThreadCalls C = Counter.ByThread(Launcher, Below(T.Path).front().Argv, Cores.Pinned);
            if (!C.Counted) continue;
            // Two threads are not helpers: the process's first thread and the one that walks.
            const long Helpers = C.Threads - 2;
            Split += "| **" + Cores.Short + (Helpers > 0 ? ", " + std::to_string(Helpers) + " helpers" : ", no helpers") +
                     "** | | | |\n";
            for (const auto& Call : C.Calls) {
                // at() throws for a missing name, so each entry of Calls needs its counts in Made.
                const auto& Made = C.Made.at(Call);
                Split += "| " + Call + " | " + Fixed(PerDir(Made[TThreadCalls::Main]), 2) + " | " +
                         Fixed(PerDir(Made[TThreadCalls::Walk]), 2) + " | " +
                         Fixed(PerDir(Made[TThreadCalls::Helpers]), 2) + " |\n";
            }
        }
    if (!Split.empty())
        Md += "dowser's calls per directory entered, by thread (one more run each under `perf record`, every one of "
              "these calls recorded: the process's first thread, the walk's thread, which it starts first, and the "
              "read-ahead helpers). The reference walker stats only its matches, " +
              Fixed(PerDir(Reference.Of("newfstatat")), 2) + " a directory:\n\n"
              "| call | first thread | walk | helpers |\n|---|---:|---:|---:|\n" + Split + "\n";

    // In a big directory the walk stats what it reports and what it enters, nothing else.
    const std::string Parent = std::filesystem::path(Big.Path).parent_path().string();
    const std::string Empty = O.Trees + "/empty";
    std::filesystem::create_directories(Empty);
    Md += "Stat calls in the big directory met by the recursive walk (`-r --below` over its parent), beyond those of "
          "a run over an empty directory" + Distorted + ":\n\n| tool | cores | stat calls | listed + entered | extra per 1000 listed |\n"
          "|---|---|---:|---:|---:|\n";
    for (const auto& Cores : CoreSets) {
        auto Tools = Only(Below(Parent), {"dowser", "reference walker"});
        for (const auto& Tool : Tools) {
            auto OnEmpty = Tool.Argv;
            // The directory is the last argument but one for both tools kept here, so this swaps
            // it and leaves mask and options alone.
            OnEmpty[OnEmpty.size() - 2] = Empty;
            // What the program stats merely by starting and ending, taken off below so that only
            // the walk's own calls are judged.
            const long Base = Counter.Count(Launcher, OnEmpty, Cores.Pinned).Stats();
            const long Stats = Counter.Count(Launcher, Tool.Argv, Cores.Pinned).Stats() - Base;
            char Temp[] = "/tmp/bench_run_out_XXXXXX";
            close(mkstemp(Temp));
            Launcher.Run(Tool.Argv, Temp, Cores.Pinned);
            std::string Text = ReadFile(Temp);
            unlink(Temp);
            // The stat calls the walk cannot do without: one for each match it reports and one for
            // each directory it enters.
            const long Listed = static_cast<long>(std::count(Text.begin(), Text.end(), '\n')) + WalkedDirectories(Parent);
            // 303000 stat calls where 300000 were listed or entered give 1000 * 3000 / 300000 =
            // 10, just within the bound.
            const double Extra = 1000.0 * static_cast<double>(Stats - Listed) / static_cast<double>(std::max(1L, Listed));
            Md += "| " + Tool.Name + " | " + Cores.Short + " | " + std::to_string(Stats) + " | " + std::to_string(Listed) +
                  " | " + Fixed(Extra, 1) + " |\n";
            if (Tool.Name == "dowser")
                Target("big directory, " + Cores.Short + Distorted + ": stats beyond what is listed or entered, per 1000",
                       Extra, "<= 10", Extra <= 10);
        }
    }
    Md += "\n";
}

void TRunner::CostPerEntry() {
    const std::string Empty = O.Trees + "/empty";
    std::filesystem::create_directories(Empty);
    Md += "## Cost per entry, warm cache (recursive walk, trees from " + std::to_string(Sizes.front().Files) + " to " +
          std::to_string(Sizes.back().Files) + " files)\n\n"
          "Whole runs of each program, and the same less the program's run over an empty directory (its start "
          "and its exit, which no entry costs and which would otherwise make the smallest tree look like start-up "
          "alone; neither dowser nor the parallel floor starts threads for a directory without subdirectories, so "
          "what starting them costs is in each tree's figure). `x floor` is dowser's median over the parallel "
          "floor's on the same tree; the target is the spread of `x floor` less the start over the trees. "
          "`ns/entry` divides by the entries the walk reads (those of the directories it enters, and the top's).\n\n";
    const std::vector<std::string> Tools{"dowser", "reference walker", "parallel floor"};
    std::vector<double> EntriesRead;
    for (const auto& T : Sizes) EntriesRead.push_back(static_cast<double>(Walked(T.Path).Entries));
    for (const auto& Cores : CoreSets) {
        Progress("cost per entry, " + Cores.Label);
        auto Plan = [&](long Files) {
            TMeasurePlan P;
            // A run of a few milliseconds varies by a millisecond or two on a busy machine, as much as
            // the walk of a small tree takes: many of them, for medians that hold still.
            P.Runs = Files <= 10000 ? O.Runs * 12 : Files <= 100000 ? O.Runs * 2 : O.Runs;
            P.Pinned = Cores.Pinned;
            P.TimeoutSeconds = 600;
            return P;
        };
        const TComparison Start = Measure(Launcher, Only(Below(Empty), Tools), Plan(0));
        NoteLoad("cost per entry, empty, " + Cores.Short, Start);
        const double DStart = Start.Median("dowser"), FStart = Start.Median("parallel floor");
        Md += "### " + Cores.Label + "\n\n"
              "| files | entries read | dowser ms | parallel floor ms | x floor | dowser less start ms | floor less start ms | "
              "x floor less start | dowser ns/entry | reference ms | dowser peak RSS MiB |\n"
              "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
              "| 0 (start and exit) | 0 | " + Fixed(DStart * 1e3, 2) + " | " + Fixed(FStart * 1e3, 2) + " | " +
              Fixed(DStart / FStart, 2) + " | | | | | " + Fixed(Start.Median("reference walker") * 1e3, 2) + " | |\n";
        std::vector<double> Ratios;
        for (size_t i = 0; i < Sizes.size(); ++i) {
            const TTree& T = Sizes[i];
            auto C = Measure(Launcher, Only(Below(T.Path), Tools), Plan(T.Files));
            NoteMemory(C);
            NoteLoad("cost per entry, " + T.Name + ", " + Cores.Short, C);
            if (const TResult* R = C.Find("reference walker"); R && R->Times.size() >= 3)
                Spreads.push_back({"cost per entry, " + T.Name + ", " + Cores.Short, R->Spread()});
            const double D = C.Median("dowser"), F = C.Median("parallel floor");
            const double E = EntriesRead[i];
            const double DWalk = D - DStart, FWalk = F - FStart;
            if (!std::isnan(DWalk / FWalk)) Ratios.push_back(DWalk / FWalk);
            const TResult* DR = C.Find("dowser");
            Md += "| " + std::to_string(T.Files) + " | " + Fixed(E, 0) + " | " + Fixed(D * 1e3, 1) + " | " + Fixed(F * 1e3, 1) +
                  " | " + Fixed(D / F, 2) + " | " + Fixed(DWalk * 1e3, 1) + " | " + Fixed(FWalk * 1e3, 1) + " | " +
                  Fixed(DWalk / FWalk, 2) + " | " + Fixed(DWalk * 1e9 / E, 0) + " | " +
                  Fixed(C.Median("reference walker") * 1e3, 1) + " | " +
                  (DR ? Fixed(static_cast<double>(DR->MaxRssKiB) / 1024.0, 1) : "n/a") + " |\n";
            if (!C.Disagreement.empty()) Md += "\n**Listings differ:** " + C.Disagreement + "\n\n";
        }
        Md += "\n";
        double Spread = NAN;
        if (Ratios.size() == Sizes.size())
            Spread = *std::max_element(Ratios.begin(), Ratios.end()) / *std::min_element(Ratios.begin(), Ratios.end());
        Target("cost per entry, " + Cores.Short + ": x floor less start, largest / smallest over the trees", Spread,
               "<= 1.30", Spread <= 1.3);
    }

    // The walks alone, in one process each: what a pass costs once the process, its threads and
    // its buffers are up. Shown beside the runs, not a target.
    const std::string Pass = O.Bin + "/bench_pass";
    if (access(Pass.c_str(), X_OK) != 0) return;
    std::vector<std::string> PassArgv{Pass, O.Mask}, FloorArgv{FloorWalk, "--pass-loop", O.Mask};
    for (const auto& T : Sizes) {
        PassArgv.push_back(T.Path);
        FloorArgv.push_back(T.Path);
    }
    // Each program's median pass over each tree (ns), from one of its runs.
    auto Medians = [&](const std::vector<std::string>& Argv, bool Pinned) {
        int Status = 0;
        std::istringstream In(RunForOutput(Argv, Pinned, 600, Status));
        std::vector<double> Ns;
        std::string Line;
        for (size_t i = 0; i < Sizes.size(); ++i) {
            double V = NAN;
            if (std::getline(In, Line)) std::istringstream(Line) >> V;
            Ns.push_back(V);
        }
        return Ns;
    };
    const int Turns = O.Quick ? 1 : 3;
    Md += "In one process each (`bench_pass`: the component's pass over and over; `floorwalk --pass-loop`: the "
          "parallel floor's walk over and over, its threads kept; in each the trees take turns, and the two programs "
          "take " + std::to_string(Turns) + " turns each, the median of their medians shown). No process or thread "
          "starts here: what a pass costs beyond its entries is the threads getting to work.\n\n";
    for (const auto& Cores : CoreSets) {
        Progress("cost per entry in one process, " + Cores.Label);
        std::vector<std::vector<double>> D(Sizes.size()), F(Sizes.size());
        for (int Turn = 0; Turn < Turns; ++Turn) {
            const auto DNs = Medians(PassArgv, Cores.Pinned), FNs = Medians(FloorArgv, Cores.Pinned);
            for (size_t i = 0; i < Sizes.size(); ++i) {
                D[i].push_back(DNs[i]);
                F[i].push_back(FNs[i]);
            }
        }
        Md += "#### " + Cores.Label + "\n\n| files | dowser ms a pass | floor ms a pass | x floor | dowser ns/entry | "
              "floor ns/entry |\n|---:|---:|---:|---:|---:|---:|\n";
        for (size_t i = 0; i < Sizes.size(); ++i) {
            const double E = EntriesRead[i], DN = MedianOfTurns(D[i]), FN = MedianOfTurns(F[i]);
            Md += "| " + std::to_string(Sizes[i].Files) + " | " + Fixed(DN / 1e6, 2) + " | " + Fixed(FN / 1e6, 2) + " | " +
                  Fixed(DN / FN, 2) + " | " + Fixed(DN / E, 0) + " | " + Fixed(FN / E, 0) + " |\n";
        }
        Md += "\n";
    }
}

void TRunner::OutputFormats() {
    if (!HaveDowser) return;
    Md += "## What -l and --json cost (the recursive walk, " + Main.Note() + ", warm)\n\n";
    for (const auto& Cores : CoreSets) {
        std::vector<TTool> T{{"dowser", {Dowser, "-r", "--below", Main.Path, O.Mask}, true},
                             {"dowser -l", {Dowser, "-r", "--below", "-l", Main.Path, O.Mask}},
                             {"dowser --json", {Dowser, "-r", "--below", "--json", Main.Path, O.Mask}}};
        TMeasurePlan P;
        P.Runs = O.Runs;
        P.Pinned = Cores.Pinned;
        P.TimeoutSeconds = 600;
        Progress("-l and --json, " + Cores.Label);
        TComparison C = Measure(Launcher, T, P);
        NoteMemory(C);
        NoteLoad("-l and --json, " + Cores.Short, C);
        Md += "### " + Cores.Label + "\n\n| output | median ms | min ms | max ms | x plain | lines | peak RSS MiB |\n"
              "|---|---:|---:|---:|---:|---:|---:|\n";
        const double Plain = C.Median("dowser");
        for (const auto& R : C.Results) {
            if (!R.Usable()) {
                Md += "| " + R.Name + " | failed: " + R.Failure + " | | | | | |\n";
                continue;
            }
            Md += "| " + R.Name + " | " + Fixed(R.Median() * 1e3, 1) + " | " + Fixed(R.Min() * 1e3, 1) + " | " +
                  Fixed(R.Max() * 1e3, 1) + " | " + Fixed(R.Median() / Plain, 2) + " | " + std::to_string(R.Lines) + " | " +
                  Fixed(static_cast<double>(R.MaxRssKiB) / 1024.0, 1) + " |\n";
        }
        // The three print one line a match: other counts are other searches.
        for (const auto& R : C.Results)
            if (R.Lines != C.Results.front().Lines)
                Md += "\n**" + R.Name + " prints " + std::to_string(R.Lines) + " lines, plain output " +
                      std::to_string(C.Results.front().Lines) + ".**\n";
        Md += "\n";
    }
}

void TRunner::Network() {
    Md += "## Across a network: the latency fixture (" + Net.Note() + ")\n\n";
    std::string Why = FixtureUnavailable();
    if (!Why.empty()) {
        Md += "**Skipped:** " + Why + ".\n\n";
        Progress("network comparison skipped: " + Why);
    } else {
        Md += "`bench/LatencyFs.cpp` mirrors the tree read-only and makes every lookup, getattr and directory read "
              "wait the time given, nothing cached in the kernel, requests served side by side. The parallel floor "
              "runs on 64 threads. Before the tools take turns, a walk over the mount brings the kernel's names in "
              "(the kernel looks up a name it has never seen one at a time in a directory; names it has seen are "
              "checked again side by side, as on a network file system). Each tool runs up to " +
              std::to_string(O.NetRuns) + " times, fewer where its runs take more than " + Fixed(O.NetBudget, 0) +
              " s in all; its checked run is one of them.\n\n";
    }
    const std::string Point = O.Trees + "/" + Net.Name + "-mnt";
    for (long DelayUs : {500L, 2000L}) {
        const std::string Ms = Fixed(DelayUs / 1000.0, 1) + " ms";
        std::unique_ptr<TLatencyMount> Mount;
        if (Why.empty()) {
            Mount = MountFixture(Point, DelayUs, Why);
            if (!Mount) Md += "**Skipped:** " + Why + ".\n\n";
        }
        for (const auto& Cores : CoreSets) {
            TComparison C;  // left empty where the fixture is not mounted: its targets are "not measured"
            if (Why.empty()) {
                TMeasurePlan P;
                P.Runs = O.NetRuns;
                P.Pinned = Cores.Pinned;
                P.BudgetSeconds = O.NetBudget;
                P.TimeoutSeconds = 900;
                P.WarmUp = {FloorWalk, "--threads", "64", Point, O.Mask};
                C = Section(Ms + " a round trip, " + Cores.Label, Below(Point, 64), P, false);
            }
            Target("network " + Ms + ", " + Cores.Short + ": dowser / parallel floor on 64 threads",
                   C.Ratio("dowser", "parallel floor"), "<= 1.50", C.Ratio("dowser", "parallel floor") <= 1.5);
            Target("network " + Ms + ", " + Cores.Short + ": dowser / fd", C.Ratio("dowser", "fd"), "< 1.00",
                   C.Ratio("dowser", "fd") < 1.0);
        }
    }
}

void TRunner::CancelLatency() {
    constexpr long DelayUs = 2000;
    constexpr int Cancels = 50;
    const double RoundTripMs = DelayUs / 1000.0, WorstBoundMs = RoundTripMs + 5;
    Md += "## Cancelling a pass across a network (the latency fixture at " + Fixed(RoundTripMs, 1) + " ms, " +
          Net.Note() + ")\n\n";
    const std::string Program = O.Bin + "/bench_cancel";
    std::string Why = access(Program.c_str(), X_OK) != 0 ? "bench_cancel was not built" : FixtureUnavailable();
    std::unique_ptr<TLatencyMount> Mount;
    const std::string Point = O.Trees + "/" + Net.Name + "-mnt";
    if (Why.empty()) Mount = MountFixture(Point, DelayUs, Why);
    if (!Why.empty()) {
        Md += "**Skipped:** " + Why + ".\n\n";
    } else {
        Md += "`bench_cancel` starts the component's subdirectory walk over the mount " + std::to_string(Cancels) +
              " times and cancels each pass at a moment drawn from the first nine tenths of a whole pass (seeded: the "
              "same moments every run), timing from `Cancel` to the start of `OnComplete` on the worker thread. A "
              "cancel that finds its pass ended is drawn again. The worst may take a round trip more than the median: "
              "a call already waiting on the walk's own thread is waited out, the helpers' waits are not.\n\n"
              "| cores | median ms | worst ms | cancels | whole pass ms | drawn again |\n|---|---:|---:|---:|---:|---:|\n";
    }
    for (const auto& Cores : CoreSets) {
        double MedianMs = NAN, WorstMs = NAN;
        if (Why.empty()) {
            Progress("cancelling passes over the latency fixture, " + Cores.Label);
            int Status = 0;
            const TLoadMark Mark = MarkLoad();
            std::istringstream In(RunForOutput({Program, "--cancels", std::to_string(Cancels), O.Mask, Point},
                                               Cores.Pinned, 900, Status));
            NoteLoad("cancel, " + Cores.Short, OthersCores(Mark));
            double MedianNs = NAN, WorstNs = NAN, WholeNs = NAN;
            long Taken = 0, Again = 0;
            if (Status == 0 && In >> MedianNs >> WorstNs >> Taken >> WholeNs >> Again) {
                MedianMs = MedianNs / 1e6;
                WorstMs = WorstNs / 1e6;
                Md += "| " + Cores.Label + " | " + Fixed(MedianMs, 2) + " | " + Fixed(WorstMs, 2) + " | " +
                      std::to_string(Taken) + " | " + Fixed(WholeNs / 1e6, 1) + " | " + std::to_string(Again) + " |\n";
            } else {
                Md += "| " + Cores.Label + " | failed: bench_cancel " +
                      (Status < 0 ? std::string("timed out") : "exited " + std::to_string(Status)) + " | | | | |\n";
            }
        }
        const std::string What = "cancel, network " + Fixed(RoundTripMs, 1) + " ms, " + Cores.Short + ": Cancel to OnComplete, ";
        Target(What + "median ms", MedianMs, "< 10", MedianMs < 10);
        Target(What + "worst ms", WorstMs, "< " + Fixed(WorstBoundMs, 1) + " (a round trip + 5)", WorstMs < WorstBoundMs);
    }
    Md += "\n";
}

void TRunner::FoundCost() {
    Md += "## What OnFound costs against OnMatchFound (the recursive walk, " + Main.Note() + ", warm)\n\n";
    const std::string Pass = O.Bin + "/bench_pass";
    if (access(Pass.c_str(), X_OK) != 0) {
        Md += "**Skipped:** bench_pass was not built.\n\n";
        return;
    }
    const int Turns = O.Quick ? 1 : 3;
    Md += "`bench_pass --found`: the component's pass over and over in one process, the matches heard of through "
          "`OnMatchFound` alone and through `OnFound` alone by turns, each handler printing the finder's plain line "
          "to /dev/null; " + (Turns == 1 ? std::string("one run") : std::to_string(Turns) + " runs, the median of their medians shown") + ". `OnFound` gives the "
          "whole entry (64-bit size, time to the nanosecond, mode) from the look the enumeration took already.\n\n"
          "| cores | OnMatchFound ms a pass | OnFound ms a pass | x OnMatchFound | matches |\n"
          "|---|---:|---:|---:|---:|\n";
    for (const auto& Cores : CoreSets) {
        Progress("OnFound against OnMatchFound, " + Cores.Label);
        std::vector<double> Match, Found;
        long Matches = -1;
        const TLoadMark Mark = MarkLoad();
        for (int Turn = 0; Turn < Turns; ++Turn) {
            int Status = 0;
            std::istringstream In(RunForOutput({Pass, "--found", O.Mask, Main.Path}, Cores.Pinned, 600, Status));
            double M = NAN, F = NAN, Fastest = NAN;
            long MatchesM = -1, MatchesF = -1, Passes = 0;
            if (Status != 0 || !(In >> M >> Fastest >> MatchesM >> Passes >> F >> Fastest >> MatchesF >> Passes) ||
                MatchesM != MatchesF)
                continue;
            Match.push_back(M);
            Found.push_back(F);
            Matches = MatchesM;
        }
        NoteLoad("OnFound, " + Cores.Short, OthersCores(Mark));
        double Ratio = NAN;
        if (Match.empty()) {
            Md += "| " + Cores.Label + " | failed: bench_pass --found gave no figures | | | |\n";
        } else {
            const double M = MedianOfTurns(Match), F = MedianOfTurns(Found);
            Ratio = F / M;
            Md += "| " + Cores.Label + " | " + Fixed(M / 1e6, 2) + " | " + Fixed(F / 1e6, 2) + " | " + Fixed(Ratio, 2) +
                  " | " + std::to_string(Matches) + " |\n";
        }
        Target("OnFound, warm, " + Cores.Short + ": a pass with OnFound / with OnMatchFound alone", Ratio, "<= 1.10",
               Ratio <= 1.10);
    }
    Md += "\n";
}

std::string TRunner::FixtureUnavailable() const {
    if (O.NoNet) return "--no-net was given";
    if (access((O.Bin + "/latencyfs").c_str(), X_OK) != 0) return "the fixture was not built (libfuse3-dev is missing)";
    return TLatencyMount::Unavailable();
}

std::unique_ptr<TLatencyMount> TRunner::MountFixture(const std::string& Point, long DelayUs, std::string& Why) const {
    Progress("mounting the latency fixture, " + Fixed(DelayUs / 1000.0, 1) + " ms a round trip");
    std::filesystem::create_directories(Point);
    auto Mount = std::make_unique<TLatencyMount>(O.Bin + "/latencyfs", Net.Path, Point, DelayUs);
    if (Mount->Mounted()) return Mount;
    Why = "FUSE is not allowed here: " + Mount->Error();
    Progress("latency fixture not mounted: " + Why);
    return nullptr;
}

std::string TRunner::RunForOutput(const std::vector<std::string>& Argv, bool Pinned, unsigned TimeoutSeconds,
                                  int& Status) {
    char Temp[] = "/tmp/bench_run_out_XXXXXX";
    close(mkstemp(Temp));
    const TSample S = Launcher.Run(Argv, Temp, Pinned, TimeoutSeconds);
    Status = S.TimedOut ? -1 : S.Status;
    std::string Out = ReadFile(Temp);
    unlink(Temp);
    return Out;
}

// Gathers the medians of the main tree's comparisons into one table, from the copies in Kept. A
// combination that was not run shows a dash, so with the local section left out the whole table is
// dashes.
std::string TRunner::Overview() const {
    std::string S = "| | warm, all cores | warm, two cores | cold, all cores | cold, two cores |\n|---|---:|---:|---:|---:|\n";
    for (const std::string Tool : {"dowser", "reference walker", "parallel floor", "fd", "bfs", "GNU find"}) {
        S += "| " + Tool + " |";
        for (const std::string Key : {"warm|all cores", "warm|two cores", "cold|all cores", "cold|two cores"}) {
            auto It = Kept.find(Key);
            S += " " + (It == Kept.end() ? std::string("—") : Fixed(It->second.Median(Tool) * 1e3, 0) + " ms") + " |";
        }
        S += "\n";
    }
    return S;
}

// Called after the sections have run, which is what makes the second load average the one at the
// end; the first was saved in StartLoad before any tree was generated.
std::string TRunner::MachineNote() const {
    struct utsname U;
    uname(&U);
    std::string Cpu = Shell("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'");
    // The second line of df's output describes the file system, and its second field is the type.
    std::string Fs = Shell("df -T '" + O.Trees + "' | awk 'NR==2{print $2}'");
    std::time_t Now = std::time(nullptr);
    char Date[64];
    std::strftime(Date, sizeof Date, "%Y-%m-%d %H:%M UTC", std::gmtime(&Now));
    return std::string("Machine: ") + Cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores online, " +
           std::to_string(sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGE_SIZE) >> 30) + " GiB, Linux " + U.release +
           ", trees on " + Fs + "; " + Date + ". Load average at the start " + StartLoad + ", at the end " +
           Shell("cut -d' ' -f1-3 /proc/loadavg") + ".";
}

int TRunner::Run() {
    Launcher.Start();
    EndAllOnSignals(Launcher.Pid());
    StartLoad = Shell("cut -d' ' -f1-3 /proc/loadavg");
    mkdir(O.Trees.c_str(), 0755);
    // The big directory used to sit straight in the trees' folder; it now has a parent of its own.
    if (Exists(O.Trees + "/flat.stamp")) std::system(("rm -rf '" + O.Trees + "/flat' '" + O.Trees + "/flat.stamp'").c_str());

    const long Scale = O.Quick ? 10 : 1;
    auto Place = [&](TTree& T, const std::string& Rel) { T.Path = O.Trees + "/" + Rel + (O.Quick ? "-quick" : ""); };
    Main = TTree{"tree", 300000 / Scale};
    Place(Main, "tree");
    Big = TTree{"bigdir", 300000 / Scale, 0, true};
    Place(Big, "bigdir");
    Big.Path += "/flat";  // alone in its parent, which the recursive walk is given
    Net = TTree{"net", 20000 / Scale, 1300 / Scale};
    Place(Net, "net");
    Sizes = {TTree{"s10k", 10000 / Scale}, TTree{"s100k", 100000 / Scale}, TTree{"tree", 300000 / Scale},
             TTree{"s1m", 1000000 / Scale}};
    for (auto& T : Sizes) Place(T, T.Name);
    if (O.Quick)
        for (TTree* T : {&Main, &Big, &Net}) T->Name += "-quick";
    if (O.Quick)
        for (auto& T : Sizes) T.Name += "-quick";
    for (TTree* T : {&Main, &Big, &Net}) EnsureTree(O, *T);
    for (auto& T : Sizes) EnsureTree(O, T);

    Dowser = O.Bin + "/dowser";
    RefWalk = O.Bin + "/refwalk";
    FloorWalk = O.Bin + "/floorwalk";
    HaveDowser = access(Dowser.c_str(), X_OK) == 0;
    HaveFd = !Shell("command -v fdfind").empty();
    HaveBfs = !Shell("command -v bfs").empty();
    Cold = CanDropCaches() && O.ColdRuns > 0 && !O.NoCold;
    const std::vector<int> Pins = PinnedCpus();
    std::string PinList;
    for (int C : Pins) PinList += (PinList.empty() ? "" : ",") + std::to_string(C);
    CoreSets = {{false, "all cores (" + std::to_string(UsableCores()) + ")", "all cores"},
                {true, "two cores (`taskset -c " + PinList + "` for every tool)", "two cores"}};

    std::string Body;
    if (O.Selected("local")) LocalComparisons();
    if (O.Selected("syscalls")) Syscalls();
    if (O.Selected("cost")) CostPerEntry();
    if (O.Selected("formats")) OutputFormats();
    if (O.Selected("net")) Network();
    if (O.Selected("cancel")) CancelLatency();
    if (O.Selected("found")) FoundCost();
    Body.swap(Md);

    // How quiet the machine was: the reference walker makes the same calls on one thread each run.
    // A run of a few milliseconds now and then takes half as long again even on an idle machine; a
    // median does not move for such runs, and neither does the judge (TResult::Spread).
    double WorstSpread = 0;
    std::string WorstAt;
    std::vector<double> All;
    for (const auto& S : Spreads) {
        All.push_back(S.Value);
        if (S.Value > WorstSpread) {
            WorstSpread = S.Value;
            WorstAt = S.Section;
        }
    }
    std::sort(All.begin(), All.end());
    const double MedianSpread = All.empty() ? NAN : All[All.size() / 2];
    const bool Spread = !All.empty() && (MedianSpread > 1.25 || WorstSpread > 1.6);
    // And what other programs ran meanwhile, which the threads of dowser and the parallel floor
    // feel where the one thread of the reference walker still finds a core free.
    double WorstLoad = -1;
    std::string LoadAt;
    for (const auto& L : Loads)
        if (L.Value > WorstLoad) {
            WorstLoad = L.Value;
            LoadAt = L.Section;
        }
    constexpr double MaxOthersCores = 0.25;
    const bool Loaded = WorstLoad > MaxOthersCores;
    const bool Busy = Spread || Loaded;
    std::string Said;  // what the judge saw, each with its bounds
    if (!All.empty())
        Said = "the reference walker, one thread making the same calls every run, spread from its fastest to its "
               "slowest run (of the middle 80% of a section's runs, where there are ten or more) by " +
               Fixed(MedianSpread, 2) + " times in the median section and " + Fixed(WorstSpread, 2) + " at worst (" +
               WorstAt + "); the bounds are 1.25 and 1.6";
    if (WorstLoad >= 0)
        Said += (Said.empty() ? "" : "; ") + std::string("other programs used ") + Fixed(WorstLoad, 2) +
                " cores' worth of CPU on average at most (" + LoadAt + "); the bound is " + Fixed(MaxOthersCores, 2);

    Md = "# Benchmark results\n\n" + MachineNote() + "\n\n";
    if (Busy)
        Md += "**The machine was busy during this run**: " + Said +
              ". The figures below are one busy run's: read the ratios as rough, and the targets as not judged.\n\n";
    else if (!Said.empty())
        Md += "The machine was quiet enough: " + Said + ".\n\n";
    Md += "Mask `" + O.Mask + "`. Medians of " + std::to_string(O.Runs) + " warm runs (after one unmeasured run)" +
          (Cold ? " and " + std::to_string(O.ColdRuns) + " cold runs (page cache dropped before each)" : "") +
          "; the tools take turns. Every table is run on all cores and again pinned to two cores, every tool with "
          "the same pinning. The tools list the same entries, checked before they are timed:\n\n"
          "- dowser: `dowser -r --below DIR MASK`, the subdirectory walk;\n"
          "- reference walker (`bench/RefWalk.cpp`): the same search in order on one thread, with the fewest system "
          "calls;\n"
          "- parallel floor (`bench/FloorWalk.cpp`): the same search in no order on one thread per usable core "
          "(a shared stack of directories, getdents64, openat relative to the parent, fstatat only for matches);\n"
          "- fd: `fdfind -u -g -i --min-depth 2 -E '*.*/' MASK DIR`;\n"
          "- bfs and GNU find: `-H DIR -mindepth 1 -type d -name '*.*' -prune -o -path 'DIR/*/*' -iname MASK -printf "
          "'%T@ %s %p\\n'`.\n\n";
    if (!HaveDowser) Md += "**dowser was not built: its rows are missing.**\n\n";
    if (!HaveBfs || !HaveFd) Md += "**bfs or fd is not installed (scripts/deps.sh --bench): its rows are missing.**\n\n";
    if (!Cold) Md += "Cold-cache runs need root and a writable /proc/sys/vm/drop_caches: not run.\n\n";
    Md += "## Overview: the recursive walk, medians\n\n" + Overview() + "\n";
    Md += "## Targets\n\n";
    if (Busy) Md += "Measured on a busy machine: not judged.\n\n";
    Md += "| target | measured | bound | met |\n|---|---:|---:|---|\n";
    Target("peak memory of dowser in any run, MiB", PeakDowserKiB > 0 ? static_cast<double>(PeakDowserKiB) / 1024.0 : NAN,
           "< 64", PeakDowserKiB < 64 * 1024);
    for (const auto& T : Goals)
        Md += "| " + T.What + " | " + Fixed(T.Measured, 2) + " | " + T.Bound + " | " +
              (std::isnan(T.Measured) ? "not measured" : Busy ? (T.Met ? "(yes)" : "(no)") : T.Met ? "yes" : "**no**") +
              " |\n";
    Md += "\n" + Body;
    char Took[96];
    std::snprintf(Took, sizeof Took, "This run of `bench_run` took %.0f minutes.\n", Elapsed() / 60);
    Md += Took;

    std::fputs(Md.c_str(), stdout);
    const std::string Notes = KeptNotes(ReadFile(O.Out));
    std::ofstream Out(O.Out);
    Out << Md << Notes;
    if (!Out) {
        std::fprintf(stderr, "bench_run: cannot write %s\n", O.Out.c_str());
        return 1;
    }
    Progress("done; the report is in " + O.Out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions O;
    for (int i = 1; i < argc; ++i) {
        std::string A = argv[i];
        auto Value = [&]() -> std::string {
            if (i + 1 >= argc) Usage("missing value after " + A);
            return argv[++i];
        };
        if (A == "--bin") O.Bin = Value();
        else if (A == "--trees") O.Trees = Value();
        else if (A == "--out") O.Out = Value();
        else if (A == "--mask") O.Mask = Value();
        else if (A == "--runs") O.Runs = std::max(1, std::atoi(Value().c_str()));
        else if (A == "--cold-runs") O.ColdRuns = std::max(0, std::atoi(Value().c_str()));
        else if (A == "--net-runs") O.NetRuns = std::max(1, std::atoi(Value().c_str()));
        else if (A == "--net-budget") O.NetBudget = std::max(0.0, std::atof(Value().c_str()));
        else if (A == "--quick") O.Quick = true;
        else if (A == "--no-cold") O.NoCold = true;
        else if (A == "--no-net") O.NoNet = true;
        else if (A == "--only") {
            std::istringstream Names(Value());
            for (std::string N; std::getline(Names, N, ',');) {
                if (N != "local" && N != "syscalls" && N != "cost" && N != "formats" && N != "net" && N != "cancel" &&
                    N != "found")
                    Usage("unknown section " + N);
                O.Only.push_back(N);
            }
        }
        else Usage("unknown argument " + A);
    }
    if (O.Bin.empty()) {
        std::string Self = argv[0];
        O.Bin = Self.find('/') == std::string::npos ? "." : Self.substr(0, Self.rfind('/'));
    }
    if (O.Trees.empty()) O.Trees = O.Bin + "/../bench-tree";
    if (O.Quick) {
        O.Runs = std::min(O.Runs, 3);
        O.ColdRuns = std::min(O.ColdRuns, 2);
        O.NetRuns = std::min(O.NetRuns, 2);
    }
    // Absolute paths: the tools' listings are compared, and the fixture's mount point must be one.
    O.Trees = std::filesystem::absolute(O.Trees).lexically_normal().string();
    if (O.Trees.size() > 1 && O.Trees.back() == '/') O.Trees.pop_back();
    O.Bin = std::filesystem::absolute(O.Bin).lexically_normal().string();
    return TRunner(std::move(O)).Run();
}
