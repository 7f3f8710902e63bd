#pragma once
// The descriptors the enumeration may spend: what the read-ahead helpers may hold (their budget),
// and how a walk whose open found none left waits for some to come back. Internal to the
// enumeration.
//
//   process limit (RLIMIT_NOFILE)
//   ├── the program's own and the walks' open directories: the rest, always
//   └── the helpers' budget: an eighth of it (a quarter for a walk waiting on its file system),
//       at most 512, none under a small limit; lowered for good at each give-back

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/rtl/find/OwnLine.h"

namespace SysUtils {

// An open that failed because the process or the system ran out of descriptors: the walk's own
// doing, not the tree's, so it makes room and tries again.
inline bool OutOfDescriptors(int Error) { return Error == EMFILE || Error == ENFILE; }

// The helpers' budget as the limit is now; Waiting: for a walk that waits on its file system.
size_t DescriptorBudget(bool Waiting = false);
// Lowers the budget's ceiling for good to Ceiling, where that is lower: a process that once ran
// near its limit runs near it again.
void LowerBudgetCeiling(size_t Ceiling);
// The budget in force, taken anew as each walk begins (a program may change its limit).
extern TOwnLine<size_t> FdBudget;

// Walks of the process waiting for descriptors now (see TWaitForRoom).
int WalksWaitingForRoom();
// Tells the waiting walks that a walk got a directory open: the descriptors go round.
void NoteOpened();

// One open's wait for descriptors, from its first failure on. As long as the walks open
// directories meanwhile the descriptors go round and the wait goes on; only when none does for
// a while are they held by something other than the walks, for good.
class TWaitForRoom {
public:
    TWaitForRoom() = default;
    ~TWaitForRoom();
    TWaitForRoom(const TWaitForRoom&) = delete;
    TWaitForRoom& operator=(const TWaitForRoom&) = delete;

    // Whether to wait a moment more: the walks opened a directory since the wait last looked, or
    // not for long yet.
    bool WorthWaiting();
    bool Waiting() const { return IsWaiting; }
    // Whether to try once more where nothing seems to hold descriptors: what held them when the
    // open failed may have been let go of since. Once only.
    bool TryAgainAlone();
    // How long to sleep before trying again: a millisecond at first, longer the longer the wait,
    // so that hundreds of walks waiting do not take the cores from those that hold descriptors.
    std::chrono::milliseconds Pause();

private:
    static constexpr std::chrono::milliseconds MaxPause{8};
    std::chrono::milliseconds NextPause{1};
    bool TriedAlone = false;
    bool IsWaiting = false;
    uint64_t Seen = 0;
    std::chrono::steady_clock::time_point Since;
};

}  // namespace SysUtils
