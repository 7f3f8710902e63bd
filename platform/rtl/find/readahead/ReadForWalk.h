#pragma once
// One helper's work on one directory for a walk: it lists the directory, stats what the walk
// will stat, and makes a node for each subdirectory the walk will enter. Internal to the
// read-ahead.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/Wildcard.h"
#include "platform/rtl/find/readahead/Node.h"

namespace SysUtils {

// What a walk wants read of the directories it will enter.
struct TFilter {
    TMaskMatcher Mask;  // the subdirectories the walk enters
    int32_t Excluded;
    TMaskMatcher Also;  // the other entries it stats, when known
    bool KnowsAlso;
    bool Trusts = false;  // the walk takes what is prepared without a look of its own
};

// What the read needs of the pool it works for.
class TReadForWalkPool {
public:
    virtual ~TReadForWalkPool() = default;
    // Whether the one helper there is shares the directories with the walk (it notes nothing
    // for the walk then: what it would note costs it what the walk saves).
    virtual bool SharesWithWalk() const = 0;
    // Queues Children now, ahead of what their parent's read still has to do.
    virtual void QueueEarly(std::vector<TNodeRef>& Children) = 0;
};

// Lists the directory of Node (which the caller moved to Reading) and stats the entries the walk will stat, which brings its blocks and
// those inodes into the caches; makes a node for each subdirectory the filter lets through, in
// listing order (none that leads back up). True when the result may be handed to the walk: the
// directory had settled before it was read, or the walk may come to take it as it is, and every
// record was read. For a walk that takes what is prepared as it is, the subdirectories the
// listing gives as such are queued as soon as it is read, before any stat: each level of a
// tree then waits for its parent's round trips to the directory, not for every stat there.
// Children receives the nodes, ChildOffsets their records; OpenTook is how long the open of the
// directory took. Buffer (BufferSize bytes) is the caller's, for the reads.
bool ReadForWalk(TReadAheadNode& Node, const TFilter& F, char* Buffer, size_t BufferSize, TPreparedDir& Out, std::vector<TNodeRef>& Children,
                 TReadForWalkPool& Pool, std::vector<size_t>& ChildOffsets, std::chrono::nanoseconds& OpenTook);

}  // namespace SysUtils
