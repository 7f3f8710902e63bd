#pragma once
// The walkers hold a descriptor a level of the tree (refwalk) or one for each directory whose
// subdirectories are still to be opened (floorwalk): a limit they could have raised must not
// make them slower or shorter than the floor they stand for.

#include <sys/resource.h>

namespace Bench {

// Raises the soft limit on descriptors to the hard one; returns the soft limit now in force,
// RLIM_INFINITY where there is none or it cannot be told.
inline rlim_t RaiseDescriptorLimit() {
    struct rlimit Limit;
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) return RLIM_INFINITY;
    if (Limit.rlim_cur >= Limit.rlim_max) return Limit.rlim_cur;
    const rlim_t Was = Limit.rlim_cur;
    Limit.rlim_cur = Limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &Limit) == 0 ? Limit.rlim_max : Was;
}

}  // namespace Bench
