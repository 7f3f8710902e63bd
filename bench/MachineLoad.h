#pragma once
// What else the machine ran while the bench measured: the CPU time the whole machine spent (user,
// nice and system time, and the time the hypervisor gave to others, from /proc/stat) less what
// this process and every process below it spent (from /proc/PID/stat, with the times of the
// children they waited for). A single-threaded tool's spread does not show another program's
// load where a core is left free for it, but the threaded tools beside it lose their cores to it.

namespace Bench {

struct TLoadMark {
    double Wall = 0;          // seconds, steady clock
    long long Machine = -1;   // clock ticks the machine spent busy, -1 where /proc/stat is unreadable
    long long Ours = 0;       // clock ticks this process tree spent
};

TLoadMark MarkLoad();

// Cores' worth of CPU that others used on average since Mark (NAN where it cannot be told).
double OthersCores(const TLoadMark& Since);

}  // namespace Bench
