#pragma once
// What a walk's thread is done with of what the helpers prepared: held on that thread and handed
// to the helpers a few at a time to close and free (one take of their lock for all of them), or
// released on the thread where the walk ends or gives descriptors back. Internal to the read-ahead.

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/rtl/FindReadAhead.h"

namespace SysUtils {

// A prepared directory a walk is done with, and its own node.
using TRetiredDir = std::pair<TPreparedDir, TNodeRef>;

class TRetiring {
public:
    // This thread's; null once the thread's own is gone (at its exit), where what a walk lets
    // go of is released at once.
    static TRetiring* ThisThread();

    // Keeps Done and Self; true once enough wait to be handed on (fewer where descriptors are
    // few: what waits here is still open).
    bool Add(TPreparedDir&& Done, TNodeRef&& Self);
    // What waits, for the helpers to take (what they leave is released by Release).
    std::vector<TRetiredDir>& Waiting() { return Dirs; }
    // Releases here what waits; true where there was something.
    bool Release();

private:
    std::vector<TRetiredDir> Dirs;  // in the order the walk let go of them
};

}  // namespace SysUtils
