// bench_run: times the finder against the reference walker, GNU find and fd on generated trees
// and prints a markdown table of medians and ratios (to stdout and to --out).
//
//   bench_run [--bin DIR] [--trees DIR] [--runs N] [--cold-runs N] [--mask MASK] [--out FILE]
//             [--quick]
//
// Every figure of one table comes from one run of this program: the tools take turns round by
// round, so drift of the machine hits them alike. Warm runs follow one unmeasured run; cold runs
// (only as root) drop the page cache before each. Peak memory is each process's ru_maxrss.
// Before timing, each tool's output is checked: the finder's paths must equal the reference
// walker's, and GNU find's, which prints the same search, must agree in number.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TOptions {
    std::string Bin;
    std::string Trees;
    std::string Out = "bench/results.md";
    std::string Mask = "*.cpp";
    int Runs = 9;
    int ColdRuns = 5;
    bool Quick = false;  // small trees only: for a check that the machinery works
};

[[noreturn]] void Usage(const std::string& Message) {
    std::fprintf(stderr,
                 "bench_run: %s\nusage: bench_run [--bin DIR] [--trees DIR] [--runs N] [--cold-runs N] "
                 "[--mask MASK] [--out FILE] [--quick]\n",
                 Message.c_str());
    std::exit(2);
}

bool Exists(const std::string& Path) {
    struct stat St;
    return stat(Path.c_str(), &St) == 0;
}

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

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

// One generated tree: where it lives and what made it.
struct TTree {
    std::string Name;
    long Files;
    bool Flat;
    std::string Path;

    long Dirs() const { return Flat ? 0 : std::max(1L, Files / 21); }
    long Entries() const { return Files + Dirs(); }
    std::string Recipe() const {
        return "--seed 1 --files " + std::to_string(Files) + (Flat ? " --flat" : "");
    }
};

void EnsureTree(const TOptions& O, const TTree& T) {
    std::string Stamp = T.Path + ".stamp";
    if (Exists(T.Path) && ReadFile(Stamp) == T.Recipe()) return;
    std::fprintf(stderr, "bench_run: generating %s (%s)\n", T.Path.c_str(), T.Recipe().c_str());
    std::string Cmd = "rm -rf '" + T.Path + "' '" + Stamp + "' && '" + O.Bin + "/treegen' " + T.Recipe() +
                      " '" + T.Path + "' >&2";
    if (std::system(Cmd.c_str()) != 0) {
        std::fprintf(stderr, "bench_run: could not generate %s\n", T.Path.c_str());
        std::exit(1);
    }
    std::ofstream(Stamp) << T.Recipe();
}

struct TSample {
    double Seconds = 0;
    long MaxRssKiB = 0;
    int Status = 0;
};

// Children are started by a launcher process forked before this program grows: a child's
// ru_maxrss starts from the size of the process it was forked from, so forking from here, with
// the outputs held for checking, would credit every tool with this program's memory.
class TLauncher {
public:
    void Start() {
        int Req[2], Resp[2];
        if (pipe(Req) != 0 || pipe(Resp) != 0) std::exit(1);
        if (fork() == 0) {
            close(Req[1]);
            close(Resp[0]);
            Serve(Req[0], Resp[1]);
            _exit(0);
        }
        close(Req[0]);
        close(Resp[1]);
        ToLauncher = Req[1];
        FromLauncher = Resp[0];
    }

    // Runs Argv with stdout to OutPath and stderr to /dev/null.
    TSample Run(const std::vector<std::string>& Argv, const std::string& OutPath) {
        std::string Message = OutPath + '\0';
        for (const auto& A : Argv) Message += A + '\0';
        uint32_t Size = static_cast<uint32_t>(Message.size());
        WriteAll(ToLauncher, &Size, sizeof Size);
        WriteAll(ToLauncher, Message.data(), Message.size());
        TSample S;
        ReadAll(FromLauncher, &S, sizeof S);
        return S;
    }

private:
    static void WriteAll(int Fd, const void* Data, size_t Size) {
        const char* P = static_cast<const char*>(Data);
        while (Size > 0) {
            ssize_t N = write(Fd, P, Size);
            if (N <= 0) std::exit(1);
            P += N;
            Size -= static_cast<size_t>(N);
        }
    }
    static bool ReadAll(int Fd, void* Data, size_t Size) {
        char* P = static_cast<char*>(Data);
        while (Size > 0) {
            ssize_t N = read(Fd, P, Size);
            if (N <= 0) return false;
            P += N;
            Size -= static_cast<size_t>(N);
        }
        return true;
    }

    static void Serve(int In, int Out) {
        uint32_t Size;
        while (ReadAll(In, &Size, sizeof Size)) {
            std::vector<char> Message(Size);
            if (!ReadAll(In, Message.data(), Size)) break;
            std::vector<char*> Args;
            for (size_t i = 0; i < Size; i += std::strlen(Message.data() + i) + 1) Args.push_back(Message.data() + i);
            const char* OutPath = Args.front();
            Args.erase(Args.begin());
            Args.push_back(nullptr);
            auto Start = std::chrono::steady_clock::now();
            pid_t Pid = fork();
            if (Pid == 0) {
                int OutFd = open(OutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                int Null = open("/dev/null", O_WRONLY);
                dup2(OutFd, STDOUT_FILENO);
                dup2(Null, STDERR_FILENO);
                execvp(Args[0], Args.data());
                _exit(127);
            }
            int Status = 0;
            struct rusage Usage {};
            wait4(Pid, &Status, 0, &Usage);
            auto End = std::chrono::steady_clock::now();
            TSample S;
            S.Seconds = std::chrono::duration<double>(End - Start).count();
            S.MaxRssKiB = Usage.ru_maxrss;
            S.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
            WriteAll(Out, &S, sizeof S);
        }
    }

    int ToLauncher = -1, FromLauncher = -1;
};

TLauncher Launcher;

TSample RunOnce(const std::vector<std::string>& Argv, const char* OutPath = "/dev/null") {
    return Launcher.Run(Argv, OutPath);
}

bool CanDropCaches() { return geteuid() == 0 && access("/proc/sys/vm/drop_caches", W_OK) == 0; }

void DropCaches() {
    sync();
    int Fd = open("/proc/sys/vm/drop_caches", O_WRONLY);
    if (Fd < 0 || write(Fd, "3\n", 2) != 2) {
        std::fprintf(stderr, "bench_run: cannot drop the page cache\n");
        std::exit(1);
    }
    close(Fd);
}

struct TTool {
    std::string Name;
    std::vector<std::string> Argv;
    bool IsReference = false;
};

struct TResult {
    std::string Name;
    std::vector<double> Times;
    long MaxRssKiB = 0;
    long Lines = -1;
    bool Failed = false;
    bool IsReference = false;

    double Median() const {
        if (Times.empty()) return NAN;
        std::vector<double> T = Times;
        std::sort(T.begin(), T.end());
        size_t N = T.size();
        return N % 2 ? T[N / 2] : (T[N / 2 - 1] + T[N / 2]) / 2;
    }
    double Min() const { return Times.empty() ? NAN : *std::min_element(Times.begin(), Times.end()); }
    double Max() const { return Times.empty() ? NAN : *std::max_element(Times.begin(), Times.end()); }
};

std::vector<std::string> SortedLines(const std::string& Text, bool StripFindFields) {
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    std::string L;
    while (std::getline(In, L)) {
        if (StripFindFields) {  // "%T@ %s %p": drop the time and the size
            size_t A = L.find(' ');
            size_t B = A == std::string::npos ? A : L.find(' ', A + 1);
            if (B != std::string::npos) L = L.substr(B + 1);
        }
        Lines.push_back(L);
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

// Runs every tool once capturing its output; returns a note on any disagreement.
std::string CheckOutputs(const std::vector<TTool>& Tools, std::vector<TResult>& Results) {
    std::string Note;
    std::vector<std::string> Reference, Finder, Find;
    bool HaveFinder = false, HaveFind = false;
    for (size_t i = 0; i < Tools.size(); ++i) {
        char Temp[] = "/tmp/bench_run_out_XXXXXX";
        int Fd = mkstemp(Temp);
        close(Fd);
        TSample S = RunOnce(Tools[i].Argv, Temp);
        std::string Text = ReadFile(Temp);
        unlink(Temp);
        Results[i].Lines = static_cast<long>(std::count(Text.begin(), Text.end(), '\n'));
        if (S.Status > 1) {
            Results[i].Failed = true;
            Note += Tools[i].Name + " exited with status " + std::to_string(S.Status) + ". ";
        }
        if (Tools[i].IsReference) Reference = SortedLines(Text, false);
        if (Tools[i].Name == "dowser") {
            Finder = SortedLines(Text, false);
            HaveFinder = true;
        }
        if (Tools[i].Name == "GNU find") {
            Find = SortedLines(Text, true);
            HaveFind = true;
        }
    }
    if (HaveFinder && Finder != Reference) Note += "dowser's paths differ from the reference walker's. ";
    if (HaveFind && Find != Reference) Note += "GNU find's paths differ from the reference walker's. ";
    return Note;
}

// Times every tool Runs times, round by round; Cold drops the page cache before each run.
std::vector<TResult> Measure(const std::vector<TTool>& Tools, int Runs, bool Cold, std::string* Note) {
    std::vector<TResult> Results(Tools.size());
    for (size_t i = 0; i < Tools.size(); ++i) {
        Results[i].Name = Tools[i].Name;
        Results[i].IsReference = Tools[i].IsReference;
    }
    if (Note != nullptr) *Note = CheckOutputs(Tools, Results);
    if (!Cold)
        for (const TTool& T : Tools) RunOnce(T.Argv);  // warm the cache and the binaries
    for (int r = 0; r < Runs; ++r) {
        for (size_t i = 0; i < Tools.size(); ++i) {
            if (Results[i].Failed) continue;
            if (Cold) DropCaches();
            TSample S = RunOnce(Tools[i].Argv);
            if (S.Status > 1) {
                Results[i].Failed = true;
                continue;
            }
            Results[i].Times.push_back(S.Seconds);
            Results[i].MaxRssKiB = std::max(Results[i].MaxRssKiB, S.MaxRssKiB);
        }
    }
    return Results;
}

const TResult* Find(const std::vector<TResult>& Results, const std::string& Name) {
    for (const auto& R : Results)
        if (R.Name == Name && !R.Failed && !R.Times.empty()) return &R;
    return nullptr;
}

std::string Fixed(double V, int Digits) {
    if (std::isnan(V)) return "n/a";
    char B[64];
    std::snprintf(B, sizeof B, "%.*f", Digits, V);
    return B;
}

std::string Table(const std::vector<TResult>& Results) {
    const TResult* Ref = nullptr;
    for (const auto& R : Results)
        if (R.IsReference && !R.Times.empty()) Ref = &R;
    std::string S = "| tool | median ms | min ms | max ms | runs | x reference | matches | peak RSS MiB |\n"
                    "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& R : Results) {
        if (R.Failed || R.Times.empty()) {
            S += "| " + R.Name + " | failed | | | | | | |\n";
            continue;
        }
        S += "| " + R.Name + " | " + Fixed(R.Median() * 1e3, 1) + " | " + Fixed(R.Min() * 1e3, 1) + " | " +
             Fixed(R.Max() * 1e3, 1) + " | " + std::to_string(R.Times.size()) + " | " +
             (Ref ? Fixed(R.Median() / Ref->Median(), 2) : "n/a") + " | " + std::to_string(R.Lines) + " | " +
             Fixed(static_cast<double>(R.MaxRssKiB) / 1024.0, 1) + " |\n";
    }
    return S;
}

double Ratio(const std::vector<TResult>& Results, const std::string& A, const std::string& B) {
    const TResult* X = Find(Results, A);
    const TResult* Y = Find(Results, B);
    return X && Y ? X->Median() / Y->Median() : NAN;
}

// System calls of one run under strace -f -c: name -> (calls, errors).
std::map<std::string, std::pair<long, long>> SyscallCounts(const std::vector<std::string>& Argv) {
    char Temp[] = "/tmp/bench_run_strace_XXXXXX";
    close(mkstemp(Temp));
    std::vector<std::string> Traced{"strace", "-f", "-c", "-o", Temp};
    Traced.insert(Traced.end(), Argv.begin(), Argv.end());
    RunOnce(Traced);
    std::map<std::string, std::pair<long, long>> Counts;
    std::istringstream In(ReadFile(Temp));
    unlink(Temp);
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream Fields(Line);
        std::vector<std::string> F;
        for (std::string W; Fields >> W;) F.push_back(W);
        if ((F.size() != 5 && F.size() != 6) || !std::isdigit(static_cast<unsigned char>(F[0][0])) ||
            F.back() == "total")
            continue;
        Counts[F.back()] = {std::atol(F[3].c_str()), F.size() == 6 ? std::atol(F[4].c_str()) : 0};
    }
    return Counts;
}

std::string SyscallTable(const std::vector<TTool>& Tools) {
    std::string S = "| tool | getdents64 | openat (failed) | stat calls | close | other | all |\n"
                    "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& T : Tools) {
        auto C = SyscallCounts(T.Argv);
        long Stat = 0, All = 0;
        for (const auto& [Name, N] : C) {
            All += N.first;
            if (Name.find("stat") != std::string::npos) Stat += N.first;
        }
        long Other = All - Stat - C["getdents64"].first - C["openat"].first - C["close"].first;
        S += "| " + T.Name + " | " + std::to_string(C["getdents64"].first) + " | " + std::to_string(C["openat"].first) +
             " (" + std::to_string(C["openat"].second) + ") | " + std::to_string(Stat) + " | " +
             std::to_string(C["close"].first) + " | " + std::to_string(Other) + " | " + std::to_string(All) + " |\n";
    }
    return S;
}

struct TTarget {
    std::string What;
    double Measured;
    std::string Bound;
    bool Met;
};

std::string Targets(const std::vector<TTarget>& List) {
    std::string S = "| target | measured | bound | met |\n|---|---:|---:|---|\n";
    for (const auto& T : List)
        S += "| " + T.What + " | " + Fixed(T.Measured, 2) + " | " + T.Bound + " | " +
             (std::isnan(T.Measured) ? "not measured" : T.Met ? "yes" : "**no**") + " |\n";
    return S;
}

std::string MachineNote() {
    struct utsname U;
    uname(&U);
    std::string Cpu = Shell("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'");
    std::string Fs = Shell("df -T . | awk 'NR==2{print $2}'");
    std::time_t Now = std::time(nullptr);
    char Date[64];
    std::strftime(Date, sizeof Date, "%Y-%m-%d %H:%M UTC", std::gmtime(&Now));
    return std::string("Machine: ") + Cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
           " cores online, " + std::to_string(sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGE_SIZE) >> 30) +
           " GiB, Linux " + U.release + ", trees on " + Fs + "; " + Date + ".";
}

}  // namespace

int main(int argc, char** argv) {
    Launcher.Start();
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
        else if (A == "--quick") O.Quick = true;
        else Usage("unknown argument " + A);
    }
    if (O.Bin.empty()) {
        std::string Self = argv[0];
        O.Bin = Self.find('/') == std::string::npos ? "." : Self.substr(0, Self.rfind('/'));
    }
    if (O.Trees.empty()) O.Trees = O.Bin + "/../bench-tree";
    mkdir(O.Trees.c_str(), 0755);

    const long Scale = O.Quick ? 10 : 1;
    TTree Main{"tree", 300000 / Scale, false, ""}, Flat{"flat", 300000 / Scale, true, ""};
    std::vector<TTree> Sizes{{"s10k", 10000 / Scale, false, ""},
                             {"s100k", 100000 / Scale, false, ""},
                             {"tree", 300000 / Scale, false, ""},
                             {"s1m", 1000000 / Scale, false, ""}};
    auto Place = [&](TTree& T) { T.Path = O.Trees + "/" + T.Name + (O.Quick ? "-quick" : ""); };
    Place(Main);
    Place(Flat);
    for (auto& T : Sizes) Place(T);
    EnsureTree(O, Main);
    EnsureTree(O, Flat);
    for (auto& T : Sizes) EnsureTree(O, T);

    const std::string Dowser = O.Bin + "/dowser", RefWalk = O.Bin + "/refwalk";
    const bool HaveDowser = access(Dowser.c_str(), X_OK) == 0;
    const bool HaveFd = !Shell("command -v fdfind").empty();
    // The finder's subdirectory mode alone; a finder without --below takes -r as that mode.
    const bool HasBelow = HaveDowser && Shell("'" + Dowser + "' --help 2>&1").find("--below") != std::string::npos;
    std::vector<std::string> DowserBelow{Dowser, "-r"};
    if (HasBelow) DowserBelow.push_back("--below");

    // dowser's subdirectory walk and the reference walker's, over Dir.
    auto Walkers = [&](const std::string& Dir) {
        std::vector<TTool> T;
        if (HaveDowser) {
            auto A = DowserBelow;
            A.insert(A.end(), {Dir, O.Mask});
            T.push_back({"dowser", A});
        }
        T.push_back({"reference walker", {RefWalk, "--below", Dir, O.Mask}, true});
        return T;
    };
    auto Recursive = [&](const std::string& Dir) {
        std::vector<TTool> T = Walkers(Dir);
        T.push_back({"GNU find",
                     {"find", Dir, "-mindepth", "1", "-type", "d", "-name", "*.*", "-prune", "-o", "-mindepth", "2",
                      "-iname", O.Mask, "-printf", "%T@ %s %p\n"}});
        if (HaveFd) T.push_back({"fd", {"fdfind", "-u", "-g", "-i", O.Mask, Dir}});
        return T;
    };
    auto Single = [&](const std::string& Dir) {
        std::vector<TTool> T;
        if (HaveDowser) T.push_back({"dowser", {Dowser, Dir, O.Mask}});
        T.push_back({"reference walker", {RefWalk, Dir, O.Mask}, true});
        T.push_back({"GNU find", {"find", Dir, "-mindepth", "1", "-maxdepth", "1", "-iname", O.Mask, "-printf",
                                  "%T@ %s %p\n"}});
        if (HaveFd) T.push_back({"fd", {"fdfind", "-u", "-g", "-i", "--max-depth", "1", O.Mask, Dir}});
        return T;
    };

    std::string Md = "# Benchmark results\n\n" + MachineNote() + "\n\n";
    Md += "Mask `" + O.Mask + "`. Medians of " + std::to_string(O.Runs) + " warm runs (after one unmeasured run)";
    const bool Cold = CanDropCaches() && O.ColdRuns > 0;
    Md += Cold ? " and " + std::to_string(O.ColdRuns) + " cold runs (page cache dropped before each)" : "";
    Md += "; the tools take turns. `x reference` is the median over the reference walker's. ";
    Md += "dowser runs `" + std::string(HasBelow ? "dowser -r --below DIR MASK" : "dowser -r DIR MASK") +
          "` (the subdirectory walk); GNU find `find DIR -mindepth 1 -type d -name '*.*' -prune -o -mindepth 2 "
          "-iname MASK -printf '%T@ %s %p\\n'`; fd `fdfind -u -g -i MASK DIR`, which searches every directory, "
          "so it has more to do and lists more.\n\n";
    if (!HaveDowser) Md += "**dowser was not built: its rows are missing.**\n\n";
    if (!Cold) Md += "Cold-cache runs need root and a writable /proc/sys/vm/drop_caches: not run.\n\n";

    std::vector<TTarget> Goals;
    auto Section = [&](const std::string& Title, const std::vector<TTool>& Tools, int Runs, bool IsCold) {
        std::fprintf(stderr, "bench_run: %s\n", Title.c_str());
        std::string Note;
        auto R = Measure(Tools, Runs, IsCold, &Note);
        Md += "## " + Title + "\n\n" + Table(R) + "\n";
        if (!Note.empty()) Md += "**Output check:** " + Note + "\n\n";
        return R;
    };

    auto TreeNote = [](const TTree& T) {
        return std::to_string(T.Files) + " files" + (T.Flat ? "" : " in " + std::to_string(T.Dirs()) + " directories");
    };
    auto Warm = Section("Recursive, warm cache (" + TreeNote(Main) + ")", Recursive(Main.Path), O.Runs, false);
    Goals.push_back({"warm recursive: dowser / reference walker", Ratio(Warm, "dowser", "reference walker"), "<= 1.10",
                     Ratio(Warm, "dowser", "reference walker") <= 1.10});
    Goals.push_back({"warm recursive: GNU find / dowser", Ratio(Warm, "GNU find", "dowser"), ">= 2.00",
                     Ratio(Warm, "GNU find", "dowser") >= 2.0});
    std::vector<TResult> ColdR;
    if (Cold) {
        ColdR = Section("Recursive, cold cache (" + TreeNote(Main) + ")", Recursive(Main.Path), O.ColdRuns, true);
        Goals.push_back({"cold recursive: dowser / fd", Ratio(ColdR, "dowser", "fd"), "<= 1.00",
                         Ratio(ColdR, "dowser", "fd") <= 1.0});
        Goals.push_back({"cold recursive: GNU find / dowser", Ratio(ColdR, "GNU find", "dowser"), ">= 3.50",
                         Ratio(ColdR, "GNU find", "dowser") >= 3.5});
    }
    auto FlatR = Section("One flat directory, warm cache (" + TreeNote(Flat) + ")", Single(Flat.Path), O.Runs, false);
    Goals.push_back({"flat directory: dowser / reference walker", Ratio(FlatR, "dowser", "reference walker"),
                     "<= 1.10", Ratio(FlatR, "dowser", "reference walker") <= 1.10});
    if (Cold) Section("One flat directory, cold cache (" + TreeNote(Flat) + ")", Single(Flat.Path), O.ColdRuns, true);

    if (!Shell("command -v strace").empty()) {
        std::fprintf(stderr, "bench_run: system calls\n");
        Md += "## System calls, recursive (" + TreeNote(Main) + "; one run each under `strace -f -c`)\n\n" +
              SyscallTable(Recursive(Main.Path)) + "\n";
    }

    // Cost per entry: the same walk on trees from 10k to 1M files, warm. The figure the target
    // is about comes from bench_pass, which runs the walk over and over in one process after a
    // warm-up: a run of the finder on the small tree lasts a few milliseconds and from outside is
    // mostly what any run pays (the process, its threads, the slow start of a burst of work on
    // idle cores). The runs from outside are shown beside it, net of a run on an empty
    // directory, for dowser and for the reference walker alike.
    std::fprintf(stderr, "bench_run: cost per entry\n");
    const std::string Pass = O.Bin + "/bench_pass";
    const bool HavePass = access(Pass.c_str(), X_OK) == 0;
    double DowserFixed = 0, RefFixed = 0;
    {
        const std::string Empty = O.Trees + "/empty";
        std::filesystem::create_directories(Empty);
        auto R = Measure(Walkers(Empty), O.Runs * 4, false, nullptr);
        if (const TResult* D = Find(R, "dowser")) DowserFixed = D->Median();
        if (const TResult* Ref = Find(R, "reference walker")) RefFixed = Ref->Median();
    }
    Md += "## Cost per entry, warm cache (recursive)\n\n"
          "*In one process*: `bench_pass` runs dowser's walk (the component's subdirectory pass, each match "
          "formatted and written as the finder does) over and over in one process, the trees taking turns: "
          "half a second unmeasured, then seven rounds of a quarter of a second of passes over each tree; "
          "the median pass. The target is about this figure. "
          "*As a process*: runs of the programs, net of a run on an empty directory (dowser " +
          Fixed(DowserFixed * 1e3, 1) + " ms, the reference walker " + Fixed(RefFixed * 1e3, 1) +
          " ms). That leaves in what a run costs whatever a first pass pays and a pass over an empty directory "
          "does not: the read-ahead helpers coming up on idle cores for their first work, the first growth of "
          "the heap, the slow start of a burst of work on idle cores. On the 10k tree, a run of a few "
          "milliseconds, that is a good part of the time.\n\n"
          "| files | entries | in one process: ms a pass | ns/entry | as a process: dowser ms | net ns/entry | "
          "reference ms | net ns/entry | dowser peak RSS MiB |\n"
          "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    auto Spread = [](const std::vector<double>& V) {
        return *std::max_element(V.begin(), V.end()) / *std::min_element(V.begin(), V.end());
    };
    // One process for every tree, which take turns in it.
    std::vector<double> PassMedians;
    if (HavePass) {
        std::string Cmd = "'" + Pass + "' '" + O.Mask + "'";
        for (const auto& T : Sizes) Cmd += " '" + T.Path + "'";
        std::istringstream In(Shell(Cmd));
        std::string Line;
        while (std::getline(In, Line)) {
            std::istringstream L(Line);
            double Median = 0;
            if (L >> Median) PassMedians.push_back(Median);
        }
        if (PassMedians.size() != Sizes.size()) {
            std::fprintf(stderr, "bench_run: bench_pass failed\n");
            PassMedians.clear();
        }
    }
    std::vector<double> InProcess, DowserNet, RefNet;
    long LargestRss = 0;
    for (size_t I = 0; I < Sizes.size(); ++I) {
        const TTree& T = Sizes[I];
        const double E = static_cast<double>(T.Entries());
        const double PassNs = PassMedians.empty() ? NAN : PassMedians[I];
        if (!std::isnan(PassNs)) InProcess.push_back(PassNs / E);
        // Small trees run often enough that a median means something.
        int Runs = T.Files <= 10000 ? O.Runs * 4 : O.Runs;
        auto R = Measure(Walkers(T.Path), Runs, false, nullptr);
        const TResult* D = Find(R, "dowser");
        const TResult* Ref = Find(R, "reference walker");
        const double Net = D ? std::max(0.0, D->Median() - DowserFixed) * 1e9 / E : NAN;
        const double NetRef = Ref ? std::max(0.0, Ref->Median() - RefFixed) * 1e9 / E : NAN;
        if (D) DowserNet.push_back(Net);
        if (Ref) RefNet.push_back(NetRef);
        if (D && &T == &Sizes.back()) LargestRss = D->MaxRssKiB;
        Md += "| " + std::to_string(T.Files) + " | " + std::to_string(T.Entries()) + " | " +
              (std::isnan(PassNs) ? "n/a" : Fixed(PassNs / 1e6, 2)) + " | " +
              (std::isnan(PassNs) ? "n/a" : Fixed(PassNs / E, 0)) + " | " +
              (D ? Fixed(D->Median() * 1e3, 1) : "n/a") + " | " + (D ? Fixed(Net, 0) : "n/a") + " | " +
              (Ref ? Fixed(Ref->Median() * 1e3, 1) : "n/a") + " | " + (Ref ? Fixed(NetRef, 0) : "n/a") + " | " +
              (D ? Fixed(static_cast<double>(D->MaxRssKiB) / 1024.0, 1) : "n/a") + " |\n";
    }
    Md += "\n";
    if (DowserNet.size() == Sizes.size() && RefNet.size() == Sizes.size())
        Md += "As a process, net ns/entry largest / smallest: dowser " + Fixed(Spread(DowserNet), 2) +
              ", the reference walker " + Fixed(Spread(RefNet), 2) + ".\n\n";
    if (InProcess.size() == Sizes.size())
        Goals.push_back({"cost per entry (in one process), largest / smallest over 10k..1M", Spread(InProcess), "<= 1.30",
                         Spread(InProcess) <= 1.3});
    if (DowserNet.size() == Sizes.size())
        Goals.push_back({"dowser peak memory on the 1M tree, MiB", static_cast<double>(LargestRss) / 1024.0, "< 64",
                         LargestRss < 64 * 1024});

    Md += "## Targets\n\n" + Targets(Goals) + "\n";
    std::fputs(Md.c_str(), stdout);
    std::ofstream Out(O.Out);
    Out << Md;
    if (!Out) {
        std::fprintf(stderr, "bench_run: cannot write %s\n", O.Out.c_str());
        return 1;
    }
    return 0;
}
