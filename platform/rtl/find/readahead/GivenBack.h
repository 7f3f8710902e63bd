#pragma once
// What the helpers let go of when a walk runs short of descriptors: taken from the pool under its
// lock, released outside it (the last hold of a descriptor closes it). Internal to the read-ahead.

#include <deque>
#include <utility>
#include <vector>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/find/readahead/Retiring.h"

namespace SysUtils {

struct TGivenBack {
    std::vector<TRetiredDir> Done;   // what walks had handed the helpers to release
    std::vector<TNodeRef> Dropped;   // queued directories taken back (Claimed): their parents need not stay open
    std::deque<TStatBatchRef> Stats;  // queued stats, each holding its directory open
    std::deque<std::pair<TSharedFd, TListingRangeRef>> Ranges;  // queued ranges, likewise

    // Lets go of all of it; true when a descriptor was closed by that (or a prepared directory
    // released, which may hold one).
    bool Release();
};

}  // namespace SysUtils
