#pragma once
// Starting the tools the benchmark times, from a small process forked before the runner grows: a
// child's peak memory (ru_maxrss) starts from the size of the process it was forked from, so
// forking from the runner, which holds every output for checking, would credit each tool with the
// runner's memory.

#include <sys/types.h>

#include <string>
#include <vector>

namespace Bench {

// What one run of a tool gave.
struct TSample {
    double Seconds = 0;   // wall time from fork to exit
    long MaxRssKiB = 0;   // the tool's peak memory, its children's included when larger
    int Status = 0;       // exit status, or 128 + the signal that ended it
    bool TimedOut = false;
};

// The CPUs a pinned run may use: two of those the runner may, 0 and 1 where it may use them.
std::vector<int> PinnedCpus();

class TLauncher {
public:
    // Forks the launcher; call first thing in main.
    void Start();

    // Runs Argv with stdout to OutPath and stderr to /dev/null; on PinnedCpus() when Pinned (as
    // `taskset -c 0,1` does: the tool and every thread and child it starts); killed after
    // TimeoutSeconds (0: none).
    TSample Run(const std::vector<std::string>& Argv, const std::string& OutPath = "/dev/null", bool Pinned = false,
                unsigned TimeoutSeconds = 0);

    // The launcher's process, for whoever must end it on an interrupt.
    pid_t Pid() const { return LauncherPid; }

private:
    pid_t LauncherPid = -1;
    int ToLauncher = -1, FromLauncher = -1;
};

}  // namespace Bench
