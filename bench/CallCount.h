#pragma once
// Counting the system calls of one run of a tool, every thread of it, by name.
//
// Where the kernel's system-call tracepoints can be opened (root, or perf_event_paranoid <= -1),
// `perf stat` counts them: the kernel adds to a counter at each call, which makes a call about a
// microsecond slower, far from the waits a tool may adapt to, so it does what it would do
// uncounted. Elsewhere strace counts them, which stops the tool at every call: each call then
// takes tens of microseconds, and a tool that adapts to how long its calls take (the finder
// starts read-ahead helpers when its calls wait) does something else than it would uncounted.
// The counter says which of the two it is.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "bench/Launcher.h"

namespace Bench {

// One run's calls: by name (the kernel's names, "newfstatat", "getdents64"), all of them, and the
// opens that failed.
struct TCallCounts {
    std::map<std::string, long> ByName;  // the calls counted one by one; All takes in the rest
    long All = 0;
    long FailedOpens = 0;
    bool Counted = false;  // false when the run could not be counted

    long Of(const std::string& Name) const;
    // Every call that stats a name or a descriptor (not statfs).
    long Stats() const;
    // Threads the tool started (clone and clone3: a tool forking children would count them too).
    long ThreadsStarted() const { return Of("clone") + Of("clone3"); }
    // All calls less those named in Names.
    long OtherThan(const std::vector<std::string>& Names) const;
};

// The calls of one run by thread: the process's first thread, the thread it started first (the
// finder's walk: it starts the component's worker before anything else), and all later ones (the
// walk's read-ahead helpers); each call by name, the stats also by what they stat.
struct TThreadCalls {
    enum EThread { Main, Walk, Helpers };
    std::vector<std::string> Calls;                   // those made, the walk's directory calls first
    std::map<std::string, std::array<long, 3>> Made;  // by call, then by EThread
    long Threads = 0;                                 // that made any of them
    bool Counted = false;
};

class TCallCounter {
public:
    // Picks the method: perf where it can count the tracepoints here, strace where it is
    // installed, none otherwise.
    TCallCounter();

    bool Available() const { return Method != EMethod::None; }
    // Whether counting slows every call (strace): counts of a tool that adapts to its calls' time
    // are then not those of an uncounted run.
    bool Distorts() const { return Method == EMethod::Strace; }
    // How the counting is done, for a report's heading.
    std::string Description() const;

    // Runs Argv once under the counter, as the launcher runs every tool.
    TCallCounts Count(TLauncher& Launcher, const std::vector<std::string>& Argv, bool Pinned,
                      unsigned TimeoutSeconds = 900) const;

    // Runs Argv once with perf recording each call a walk makes (a few microseconds each), and
    // splits them by thread. Not counted where the counter is not perf.
    TThreadCalls ByThread(TLauncher& Launcher, const std::vector<std::string>& Argv, bool Pinned,
                          unsigned TimeoutSeconds = 900) const;

private:
    TCallCounts CountWithPerf(TLauncher& Launcher, const std::vector<std::string>& Argv, bool Pinned,
                              unsigned TimeoutSeconds) const;
    TCallCounts CountWithStrace(TLauncher& Launcher, const std::vector<std::string>& Argv, bool Pinned,
                                unsigned TimeoutSeconds) const;

    enum class EMethod { None, Perf, Strace };
    EMethod Method = EMethod::None;
    std::vector<std::string> Named;  // the calls perf counts one by one: those this kernel traces
};

}  // namespace Bench
