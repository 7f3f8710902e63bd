#pragma once
// The cores this process may run on, as the bench and the tests count them: those of its affinity
// mask, since the machine's count overstates them under a mask (a runner pinned to two, `taskset`).

#include <sched.h>
#include <unistd.h>

#include <vector>

namespace Bench {

// How many cores the process may run on; at least one.
inline unsigned UsableCores() {
    cpu_set_t Set;
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) return CPU_COUNT(&Set) > 0 ? static_cast<unsigned>(CPU_COUNT(&Set)) : 1;
    const long Online = sysconf(_SC_NPROCESSORS_ONLN);
    return Online > 0 ? static_cast<unsigned>(Online) : 1;
}

// The first N of those cores by number, as `taskset -c` would be given them; fewer where there
// are fewer, none where they cannot be told.
inline std::vector<int> FirstUsableCores(unsigned N) {
    std::vector<int> Cores;
    cpu_set_t Set;
    if (sched_getaffinity(0, sizeof Set, &Set) != 0) return Cores;
    for (int C = 0; C < CPU_SETSIZE && Cores.size() < N; ++C)
        if (CPU_ISSET(C, &Set)) Cores.push_back(C);
    return Cores;
}

}  // namespace Bench
