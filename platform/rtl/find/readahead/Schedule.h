#pragma once
// Which work a helper takes next: the directories queued for every walk, in the walks' order; the
// stats and ranges that big directories' enumerations queued, in the order they need them; and
// the directories taken for walks that wait on their file system, while they may still be read or
// wait for the walk. Every call is made under the pool's lock. Internal to the read-ahead.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/find/readahead/GivenBack.h"
#include "platform/rtl/find/readahead/Node.h"
#include "platform/rtl/find/readahead/ServedWalks.h"

namespace SysUtils {

// Directories read ahead of the walks: enough to keep the disk busy on a cold cache, and as many
// as can stay open (with the parents the queued ones are opened relative to).
size_t Lookahead();

// Directories queued for the helpers, by place. Entries are made (and let go of) outside the
// pool's lock and only spliced in (and out) under it: the helpers queue and take a directory each
// at every turn, and an allocation under the lock made them wait for each other.
using TQueue = std::map<std::string, std::weak_ptr<TReadAheadNode>>;

// The entries for Nodes (those Wanted lets through), to be spliced into the queue.
template <class TWanted>
TQueue Staged(const std::vector<TNodeRef>& Nodes, TWanted Wanted) {
    TQueue Staged;
    for (const TNodeRef& N : Nodes)
        if (Wanted(*N)) Staged.emplace_hint(Staged.end(), N->Place, N);
    return Staged;
}

// What holds the helpers back at a look at the schedule, as the pool sees it then.
struct TTakeRules {
    const TServedWalks& Walks;  // whose directories are queued
    // The one helper shares the directories with the walk: it leaves the first queued to the walk.
    bool Shares;
    // As many helpers as the cores give read for walks that are not Slow, more having been
    // started for walks that are: another helper then reads only for those.
    bool CoresBusy;
};

class TSchedule {
public:
    // Moves New's entries into the queue (one whose place is queued already is dropped).
    void QueueDirs(TQueue& New);
    void QueueStats(const std::vector<TStatBatchRef>& Batches);
    void QueueRanges(const TSharedFd& Dir, const std::vector<TListingRangeRef>& Ranges);
    // Forgets every place of W, a walk that ends: it held every node it may still enter.
    void DropWalk(const TServedWalk& W);

    // Whether a helper may take a directory now.
    bool MayTakeNode(const TTakeRules& Rules);
    // Whether a helper may take a range now: each needs a descriptor of its own while it is read.
    bool MayTakeRange() const;
    bool StatsQueued() const { return !Stats.empty(); }
    bool MayTake(const TTakeRules& Rules) { return MayTakeRange() || StatsQueued() || MayTakeNode(Rules); }

    // The first range queued that no enumeration took back, moved to Taken; empty where none.
    std::pair<TSharedFd, TListingRangeRef> TakeRange();
    // A batch of stats queued, moved to Taken (from the far end where Rules.Shares: the walk stats
    // from the near end itself, and the two meet); null where none.
    TStatBatchRef TakeStats(bool Shares);
    // The next directory for a helper, moved to Reading and counted in Ahead; null where none may
    // be taken. The queue's entries it took out go to Taken, the nodes the walk came to first to
    // Skipped: both to be let go of outside the lock.
    TNodeRef TakeNode(const TTakeRules& Rules, std::vector<TNodeRef>& Skipped, std::vector<TQueue::node_type>& Taken);

    // Takes everything queued into Into, the directories taken back (Claimed) from the walks.
    void GiveBack(TGivenBack& Into);
    // Takes the stats and ranges queued into Into: no helper is left to do them.
    void DropStatsAndRanges(TGivenBack& Into);
    // Forgets everything, in a forked child.
    void Clear();

private:
    TQueue::iterator FirstTakeable(const TTakeRules& Rules, TQueue::iterator It);
    void PruneAhead();
    bool NearerThanAhead(const TTakeRules& Rules);

    TQueue Dirs;  // every walk's, by place
    // The directories taken from Dirs for walks that wait on their file system, by place, as long
    // as they may still be being read or waiting for the walk (let go of as they are found taken).
    std::map<std::string, std::weak_ptr<TReadAheadNode>> AheadPlaces;
    std::deque<TStatBatchRef> Stats;                            // in the order they are needed
    std::deque<std::pair<TSharedFd, TListingRangeRef>> Ranges;  // likewise
};

}  // namespace SysUtils
