#pragma once
// What the helpers hold, counted where every helper and walk can read it without the pool's
// lock. Internal to the read-ahead.

#include <atomic>
#include <cstddef>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/find/OwnLine.h"

namespace SysUtils {

// Each on a cache line of its own: the helpers move them at every directory, while the walk
// reads others at every directory.
extern TOwnLine<size_t> OpenFds;     // descriptors the helpers opened that are still open
extern TOwnLine<size_t> Ahead;       // directories being read or prepared and not yet taken
extern TOwnLine<size_t> ReadyBytes;  // records prepared and not yet taken
inline constexpr size_t MaxReadyBytes = 32 << 20;  // beyond it the helpers wait for the walk

// Takes N off a count, never below zero: in a forked child the counts start again from zero,
// and what the forking thread held from before is let go later.
void CountDown(std::atomic<size_t>& Count, size_t N);

// Shares a descriptor a helper opened: it counts among OpenFds, against the budget, until it is
// closed (by the last to let go). Closes Fd where even that cannot be allocated, and throws.
TSharedFd Share(int Fd);

}  // namespace SysUtils
