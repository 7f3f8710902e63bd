#include "bench/CallCount.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "bench/FileText.h"

namespace Bench {

namespace {

// The calls counted one by one where this kernel traces them: those a walk makes, those threads
// make to wait for each other and to grow, and a few a program makes at its start. Each one
// counted costs the counted run a little (perf switches the counters with each thread), so not
// every call there is.
const char* const CountedCalls[] = {"getdents64", "openat",  "openat2",  "open",   "close",   "newfstatat", "newfstat",
                                    "newstat",    "newlstat", "statx",   "futex",  "clone",   "clone3",     "mmap",
                                    "munmap",     "mprotect", "madvise", "brk",    "read",    "write",      "fcntl",
                                    "lseek",      "fstatfs"};

bool OnPath(const std::string& Program) {
    return std::system(("command -v " + Program + " >/dev/null 2>&1").c_str()) == 0;
}

// A temporary file for one count, removed with this.
class TTempFile {
public:
    // mkstemp writes the name it chose over the X's, hence the local array. It creates the file
    // too, so the descriptor can be closed at once: the tools open the file by its path.
    TTempFile() {
        char Name[] = "/tmp/bench_run_calls_XXXXXX";
        const int Fd = mkstemp(Name);
        if (Fd >= 0) close(Fd);
        Path = Name;
    }
    ~TTempFile() { unlink(Path.c_str()); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    std::string Path;
};

// perf stat's CSV lines: "COUNT,UNIT,EVENT,...", COUNT "<not counted>" where it could not count.
std::map<std::string, long> ParsePerf(const std::string& Text) {
    std::map<std::string, long> Counts;
    std::istringstream In(Text);
    std::string Line;
    while (std::getline(In, Line)) {
        // Drops comment lines, blank lines and the uncounted events, none of which begin with a
        // digit.
        if (Line.empty() || !std::isdigit(static_cast<unsigned char>(Line[0]))) continue;
        std::vector<std::string> Fields;
        std::istringstream F(Line);
        for (std::string Field; std::getline(F, Field, ',');) Fields.push_back(Field);
        // "1520,,raw_syscalls:sys_enter,..." splits into 1520, an empty unit and the event, giving
        // 1520 under that event.
        if (Fields.size() >= 3) Counts[Fields[2]] = std::atol(Fields[0].c_str());
    }
    return Counts;
}

}  // namespace

// Zero stands both for a call never made and for one that was not counted by name.
long TCallCounts::Of(const std::string& Name) const {
    auto It = ByName.find(Name);
    return It == ByName.end() ? 0 : It->second;
}

// Goes by the name: newfstatat and statx are added, fstatfs is not, as it holds "statfs".
long TCallCounts::Stats() const {
    long N = 0;
    for (const auto& [Name, Calls] : ByName)
        if (Name.find("stat") != std::string::npos && Name.find("statfs") == std::string::npos) N += Calls;
    return N;
}

// A name without a count takes nothing away, so its calls stay in the rest; a name given twice is
// taken off twice. With All 100, openat 30 and close 30, leaving out both gives 40.
long TCallCounts::OtherThan(const std::vector<std::string>& Names) const {
    long N = All;
    for (const auto& Name : Names) N -= Of(Name);
    return N;
}

TCallCounter::TCallCounter() {
    // A machine booted without systemd may not have the kernel's tracing file system mounted; as
    // root the bench mounts it where the kernel offers it (the tracepoints cost nothing until used).
    if (::geteuid() == 0 && Exists("/sys/kernel/tracing") && !Exists("/sys/kernel/tracing/events"))
        (void)std::system("mount -t tracefs nodev /sys/kernel/tracing >/dev/null 2>&1");
    std::string Events;
    for (const char* Dir : {"/sys/kernel/tracing/events/syscalls", "/sys/kernel/debug/tracing/events/syscalls"})
        if (Exists(std::string(Dir) + "/sys_enter_openat")) {
            Events = Dir;
            break;
        }
    if (!Events.empty() && OnPath("perf")) {
        for (const char* Name : CountedCalls)
            if (Exists(Events + "/sys_enter_" + Name)) Named.push_back(Name);
        // Whether perf may open the tracepoints here: a program that makes calls must show some.
        TTempFile Out;
        const std::string Probe = "perf stat -x, -o " + Out.Path + " -e raw_syscalls:sys_enter -- true >/dev/null 2>&1";
        if (std::system(Probe.c_str()) == 0 && ParsePerf(ReadFile(Out.Path))["raw_syscalls:sys_enter"] > 0)
            Method = EMethod::Perf;
    }
    if (Method == EMethod::None && OnPath("strace")) Method = EMethod::Strace;
}

std::string TCallCounter::Description() const {
    switch (Method) {
        case EMethod::Perf:
            return "counted by the kernel's system-call tracepoints (`perf stat -e raw_syscalls:sys_enter -e "
                   "syscalls:sys_enter_NAME ...`), every thread; each call about a microsecond slower, where a walk "
                   "takes calls of 100 us and more for waits";
        case EMethod::Strace:
            return "counted under `strace -f -c`, every thread; **strace stops the tool at every call, so the "
                   "finder sees its calls wait and starts read-ahead helpers it would not start uncounted: its "
                   "counts are distorted** (perf with the kernel's tracepoints needs root or "
                   "perf_event_paranoid <= -1)";
        case EMethod::None:
            break;
    }
    return "not counted: neither perf with the kernel's system-call tracepoints nor strace is available here";
}

TCallCounts TCallCounter::Count(TLauncher& Launcher, const std::vector<std::string>& Argv, bool Pinned,
                                unsigned TimeoutSeconds) const {
    if (Method == EMethod::Perf) return CountWithPerf(Launcher, Argv, Pinned, TimeoutSeconds);
    if (Method == EMethod::Strace) return CountWithStrace(Launcher, Argv, Pinned, TimeoutSeconds);
    return {};
}

TCallCounts TCallCounter::CountWithPerf(TLauncher& Launcher, const std::vector<std::string>& Argv, bool Pinned,
                                        unsigned TimeoutSeconds) const {
    TTempFile Out;
    // The raw event takes in every call, named or not, and gives All; the named events only split
    // it up.
    std::vector<std::string> Counted{"perf", "stat", "-x,", "-o", Out.Path, "-e", "raw_syscalls:sys_enter"};
    for (const auto& Name : Named) Counted.insert(Counted.end(), {"-e", "syscalls:sys_enter_" + Name});
    // The filter belongs to the event just before it, so only openat returns with an error are
    // counted there. The -- keeps perf from reading the tool's own options.
    Counted.insert(Counted.end(), {"-e", "syscalls:sys_exit_openat", "--filter", "ret < 0", "--"});
    Counted.insert(Counted.end(), Argv.begin(), Argv.end());
    Launcher.Run(Counted, "/dev/null", Pinned, TimeoutSeconds);
    auto Raw = ParsePerf(ReadFile(Out.Path));
    TCallCounts C;
    C.All = Raw["raw_syscalls:sys_enter"];
    C.FailedOpens = Raw["syscalls:sys_exit_openat"];
    for (const auto& Name : Named) C.ByName[Name] = Raw["syscalls:sys_enter_" + Name];
    // A program that starts at all makes calls, so a total of zero means the counting failed.
    C.Counted = C.All > 0;
    return C;
}

TThreadCalls TCallCounter::ByThread(TLauncher& Launcher, const std::vector<std::string>& Argv, bool Pinned,
                                    unsigned TimeoutSeconds) const {
    TThreadCalls Split;
    if (Method != EMethod::Perf) return Split;
    TTempFile Data;
    // A period of one records every event instead of a sample of them, as the split needs each
    // call with its thread.
    std::vector<std::string> Recorded{"perf", "record", "-q", "-c", "1", "-o", Data.Path};
    for (const char* Name : {"openat", "getdents64", "close", "newfstatat", "newfstat", "futex"})
        if (std::find(Named.begin(), Named.end(), Name) != Named.end())
            Recorded.insert(Recorded.end(), {"-e", std::string("syscalls:sys_enter_") + Name});
    Recorded.push_back("--");
    Recorded.insert(Recorded.end(), Argv.begin(), Argv.end());
    Launcher.Run(Recorded, "/dev/null", Pinned, TimeoutSeconds);
    TTempFile Script;
    if (std::system(("perf script -i " + Data.Path + " -F tid,event,trace > " + Script.Path + " 2>/dev/null").c_str()) != 0)
        return Split;

    // "TID syscalls:sys_enter_NAME: ARGS"; a stat's ARGS hold its name in quotes and its flags.
    const std::regex Line(R"(^\s*(\d+)\s+syscalls:sys_enter_(\w+):(.*)$)");
    const std::regex StatName(R"(filename: 0x[0-9a-f]+ \"([^\"]*)\")");
    std::vector<std::pair<long, std::string>> Calls;
    std::set<long> Threads;
    std::istringstream In(ReadFile(Script.Path));
    std::string L;
    std::smatch M;
    while (std::getline(In, L)) {
        if (!std::regex_match(L, M, Line)) continue;
        const long Tid = std::atol(M[1].str().c_str());
        std::string Call = M[2].str();
        if (Call == "newfstatat") {
            const std::string Args = M[3].str();
            std::smatch N;
            const std::string Name = std::regex_search(Args, N, StatName) ? N[1].str() : "?";
            // An empty name means the call stats the descriptor itself. a.txt goes to the names
            // with '.', src to those without, and so does the ? of a call whose name was not
            // found, since it holds no dot.
            Call += Name.empty() ? " of a descriptor" : Name.find('.') == std::string::npos ? " of a name without '.'"
                                                                                          : " of a name with '.'";
        }
        Threads.insert(Tid);
        Calls.push_back({Tid, Call});
    }
    if (Calls.empty()) return Split;
    // Thread ids grow as threads start: the first is the process, the second the walk.
    const long First = *Threads.begin();
    // The set is sorted, so with threads 500, 501 and 503 these are 500 and 501, and 503 counts as
    // a helper. With a single thread -1 matches no id and the Walk column stays zero.
    const long Second = Threads.size() > 1 ? *std::next(Threads.begin()) : -1;
    for (const auto& [Tid, Call] : Calls) {
        // Tested before the lookup below creates the entry, so each call is listed once, in the
        // order first seen. A new row starts with three zeros.
        if (!Split.Made.count(Call)) Split.Calls.push_back(Call);
        auto& Row = Split.Made[Call];
        ++Row[Tid == First ? TThreadCalls::Main : Tid == Second ? TThreadCalls::Walk : TThreadCalls::Helpers];
    }
    const std::vector<std::string> Order{"getdents64", "openat", "close", "newfstatat of a name with '.'",
                                         "newfstatat of a name without '.'", "newfstatat of a descriptor", "newfstat",
                                         "futex"};
    auto Rank = [&](const std::string& C) { return std::find(Order.begin(), Order.end(), C) - Order.begin(); };
    std::stable_sort(Split.Calls.begin(), Split.Calls.end(),
                     [&](const std::string& A, const std::string& B) { return Rank(A) < Rank(B); });
    Split.Threads = static_cast<long>(Threads.size());
    Split.Counted = true;
    return Split;
}

TCallCounts TCallCounter::CountWithStrace(TLauncher& Launcher, const std::vector<std::string>& Argv, bool Pinned,
                                          unsigned TimeoutSeconds) const {
    TTempFile Out;
    std::vector<std::string> Traced{"strace", "-f", "-c", "-o", Out.Path};
    Traced.insert(Traced.end(), Argv.begin(), Argv.end());
    Launcher.Run(Traced, "/dev/null", Pinned, TimeoutSeconds);
    // "% time  seconds  usecs/call  calls  [errors]  syscall", then a total.
    TCallCounts C;
    std::istringstream In(ReadFile(Out.Path));
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream Fields(Line);
        std::vector<std::string> F;
        for (std::string W; Fields >> W;) F.push_back(W);
        // A row has five fields, or six when some calls failed: "12.50 0.000100 2 50 3 openat"
        // gives 50 calls and 3 errors. The heading and the dashed lines do not begin with a digit;
        // the total does, so it is told by its name.
        if ((F.size() != 5 && F.size() != 6) || !std::isdigit(static_cast<unsigned char>(F[0][0])) || F.back() == "total")
            continue;
        // strace names the descriptor stat "fstat"; the kernel's tracepoints "newfstat".
        const std::string Name = F.back() == "fstat" ? "newfstat" : F.back();
        const long Calls = std::atol(F[3].c_str());
        // Added, not set, since two rows can end up under one name after the renaming.
        C.ByName[Name] += Calls;
        C.All += Calls;
        if (Name == "openat" && F.size() == 6) C.FailedOpens = std::atol(F[4].c_str());
    }
    C.Counted = C.All > 0;
    return C;
}

}  // namespace Bench
