#pragma once
// What an enumeration tells its thread's walk of how the file system answers: the walk's waiting
// signal (see find/WaitingSignal.h) learns from these. Internal to the enumeration.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace SysUtils {

// Tells this thread's walk how long one of its own calls on the file system took, from Began, of
// which Work was the kernel's own work on what the call returned rather than a wait.
void NoteCall(std::chrono::steady_clock::time_point Began, std::chrono::nanoseconds Work = {});
// Tells this thread's walk that it waited so long for what a helper prepared for it (or read it
// for one), as for one of its own calls, while it trusts them and has not seen its file system
// wait yet: where it takes everything prepared, that is all it sees of its file system. A wait
// of zero (it was prepared when the walk came) is no call.
void NoteTakeWait(std::chrono::nanoseconds Waited);

// The kernel's work to return Bytes of directory records, at most: some 10 ns a byte on a memory
// file system or a cached disk one, with room for a slower machine. A big directory's read is
// that work, on any file system, not a wait on it.
inline std::chrono::nanoseconds ListingWork(size_t Bytes) { return std::chrono::nanoseconds(40 * static_cast<int64_t>(Bytes)); }

// The kernel's work for Count stats of entries of an open directory whose inodes it holds, at
// most: about a microsecond each, with room for a slower machine.
inline std::chrono::nanoseconds StatsWork(size_t Count) { return std::chrono::nanoseconds(2000 * static_cast<int64_t>(Count)); }

}  // namespace SysUtils
