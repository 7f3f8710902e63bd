#pragma once
// Reading ahead of a walk: shared helper threads that read the directories a walk is about to
// enter, in the order the walk will enter them, while the walk is still busy with the ones before.
// A helper opens a directory, takes its stamp, reads every record and stats the entries the walk
// will stat; the walk then takes that prepared directory instead of reading it, once a fresh stat
// of its path shows the same directory, unchanged since before the helper read it. On a cold
// cache the disk then works on many directories at once; on a warm one the helpers do the walk's
// system calls on other cores. Either way they stay a few hundred directories ahead, no more than
// they can keep open. In a big directory they also stat the entries an enumeration is about to
// return, ahead of it. Internal to the enumeration.
//
// Every directory the helpers may read is a node that the walk holds from the directory above: a
// node the walk lets go of unentered is never read, or its result is dropped. The walk takes a
// node without any lock; only the helpers share one.
//
// A child the process forks has none of the helpers: it neither waits for nor joins them, and
// starts helpers of its own on first use.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/find/Listing.h"
#include "platform/rtl/find/Ranges.h"
#include "platform/rtl/Wildcard.h"

namespace SysUtils {

// A subdirectory of a directory the walk read itself.
struct TReadAheadChild {
    std::string Name;
    size_t Offset;  // its record in the directory's listing
    ino_t Inode;    // as the listing gives it
};

// What a helper learnt of one entry of a directory it read: the entry's record in the listing,
// whether a stat found it, whether it is a symbolic link, and its stat (the target's when the
// entry is a link that leads somewhere, the link's own when it dangles); when the stat failed,
// its errno.
struct TEntryStat {
    size_t Offset;
    bool Found;
    bool Link;
    struct stat St;
    int Error = 0;
};

// An open directory shared by whoever still needs it: the walk enumerating it, and the helpers
// opening what lies below it relative to it. Closed when the last one lets go.
using TSharedFd = std::shared_ptr<const TOwnedFd>;

// A directory the helpers know of, queued, being read or read.
struct TReadAheadNode;
using TNodeRef = std::shared_ptr<TReadAheadNode>;

// A subdirectory's node, by the subdirectory's record in its parent's listing.
struct TChildNode {
    size_t Offset;
    TNodeRef Node;
};

// A directory a helper read for a walk.
struct TPreparedDir {
    TDirStamp Stamp;                  // taken before the first record was read; settled
    TListing Listing;                 // every record
    std::vector<TEntryStat> Stats;    // by Offset, ascending
    TSharedFd Fd;                     // the directory, still open; null when the helper kept none
    std::vector<TChildNode> Children;  // the subdirectories the walk will enter, queued, by Offset
    // The records whose names the walk's two masks match, by offset, ascending: Matching for the
    // mask of its matches (MatchMask), Walked for that of its subdirectories (WalkMask), each
    // unknown where its mask is. Each of the walk's two requests for the directory then looks at
    // its own records only, not at every record of the listing.
    std::optional<TMaskMatcher> MatchMask, WalkMask;
    std::vector<uint32_t> Matching, Walked;
};

// A walk's claim on the helpers. Zero is none.
using TWalkId = uint64_t;

// How long the file system makes a walk wait, per call, before it counts as waiting, and how
// much of such a wait makes one more helper worth it (up to MaxWaitingHelpers).
inline constexpr auto WaitingCall = std::chrono::microseconds(30);
inline constexpr auto WaitPerHelper = std::chrono::microseconds(8);
inline constexpr size_t MaxWaitingHelpers = 64;

// Starts a walk's claim; the helpers start on first use. Wait is how long the walk's own calls
// have been waiting on its file system, zero while they do not: the helpers' number then follows
// the wait rather than the cores (a thread waiting on the network or a disk needs no core), and
// there are helpers even where the cores alone would give none. Zero where there are no helpers.
TWalkId BeginWalk(std::chrono::nanoseconds Wait = {});
// Tells the helpers that Walk takes what they prepare as it is, without a stat of its own to check
// it (a walk waiting on its file system, where that stat would cost it a round trip a directory):
// they then hand over directories whose stamp cannot vouch for them too, and there are as many of
// them as Wait, how long the walk's calls wait, makes worth it.
void TrustPrepared(TWalkId Walk, std::chrono::nanoseconds Wait);
// How long the helpers' opens of directories for Walk, a walk that trusts them, wait on the file
// system, once most of them do (a cold disk); zero until then. Such a walk then waits for the
// helpers as one that sees its own calls wait.
std::chrono::nanoseconds HelpersWait(TWalkId Walk);
// Ends a walk's claim. Whatever it still held of what the helpers prepared is let go already.
// Where the thread's walk is cancelled it returns without waiting for anything of the helpers':
// they release what it let go of, and drop what they are still reading for it once read.
void EndWalk(TWalkId Walk);

// Tells the helpers that the walk has read the directory Dir (ending in '/', open as DirFd, the
// directory Device/Inode) itself and will enter Children next, in this order, and below each of
// them the subdirectories whose names Mask matches and that carry none of the Excluded attribute
// bits. Self is the directory's node; where it has none (where the walk starts, where it began
// to wait on its file system, or where the helpers did not meet it) it is null and gets one, which
// the walk holds as long as the children's. AlsoStats, when known, matches the other entries the walk
// stats (its matches): the helpers stat only those, every entry otherwise. Nodes receives the
// children's nodes, for the walk to hold. Returns at once.
void ReadAhead(TWalkId Walk, TNodeRef& Self, const std::string& Dir, const TSharedFd& DirFd, dev_t Device, ino_t Inode,
               const std::vector<TReadAheadChild>& Children, const TMaskMatcher& Mask, int32_t Excluded,
               const TMaskMatcher* AlsoStats, std::vector<TChildNode>& Nodes);

// Tells the helpers that from now on the walk stats the entries AlsoStats matches (its matches).
void ReadAheadStats(TWalkId Walk, const TMaskMatcher& AlsoStats);

// Takes what a helper prepared of Node, waiting a moment while a helper is reading it, or up to
// Patience where the walk's own calls wait long (the time a helper may take for a directory
// there), and a sixteenth of that while it is queued and nothing holds the helpers back from it. False when there is nothing: the walk reads the
// directory itself then (and tells through ReadAhead). Unless the walk trusts the helpers, the
// caller checks Stamp against a fresh stat before it uses anything. Waited, when given, is how
// long it waited (zero where it was prepared when the walk came).
bool TakePrepared(const TNodeRef& Node, TPreparedDir& Into, std::chrono::nanoseconds Patience = {},
                  std::chrono::nanoseconds* Waited = nullptr);

// The identity of the directory Node stands for, for a walk that trusts the helpers and is about
// to enter it: from what a helper prepared of it, waiting a moment while one reads it, or read
// here and now, as a helper would, while none has taken it yet (the walk takes that next); it
// waits for the helpers as TakePrepared does, up to Patience. False where it could not be
// prepared: the caller stats it. Waited is how long the walk waited on the file system for it:
// for the helpers, or for the open where it read it here; zero where it was prepared already.
bool PreparedIdentity(const TNodeRef& Node, dev_t& Device, ino_t& Inode, std::chrono::nanoseconds& Waited,
                      std::chrono::nanoseconds Patience);

// The name of the directory Node stands for, within its parent.
const std::string& NodeName(const TNodeRef& Node);

// Hands what a walk is done with of a prepared directory to the helpers, which close and free it:
// the walk's thread has better things to do. Not where one helper shares the directories with the
// walk (two cores): that helper reads as many as the walk, and the walk releases its own. Self is
// the directory's own node. What this thread handed on is released for good when its walk ends
// (by the helpers, where the walk was cancelled).
void Retire(TPreparedDir&& Done, TNodeRef&& Self);

// Who stats a batch: Queued -> Taken (a helper) -> Done, or Queued -> Own (the enumeration stats
// it itself); nothing else.
enum class TBatchState : uint32_t { Queued, Taken, Done, Own };

// A run of entries of one directory that an enumeration will stat, for a helper to stat ahead of
// it: a big directory's matches then cost its own thread little more than the listing.
struct TStatBatch {
    TSharedFd Dir;                   // the directory, open
    std::vector<std::string> Names;  // the entries
    std::vector<TEntryStat> Results;  // one for each name, Offset set by the enumeration
    std::atomic<TBatchState> State{TBatchState::Queued};
};
using TStatBatchRef = std::shared_ptr<TStatBatch>;

// Queues batches for the helpers, in the order the enumeration will need them.
void StatAhead(const std::vector<TStatBatchRef>& Batches);
// Makes sure Batch's results are there: stats it here unless a helper has it, then waits for that.
// True when it stat'ed the batch here.
bool FinishStats(TStatBatch& Batch);
// Whether a helper is statting Batch now.
bool StatsUnderWay(const TStatBatch& Batch);
// Takes back from the helpers the batches among Batches that none has started, letting go of
// their directory; the enumeration stats those entries itself.
void TakeBackStats(const std::vector<TStatBatchRef>& Batches);

// Queues ranges of the big directory Dir for the helpers to read (see find/Ranges.h), in the order
// the enumeration will need them.
void ReadRangesAhead(const TSharedFd& Dir, const std::vector<TListingRangeRef>& Ranges);
// Makes sure Range is read: here on OwnFd from Start (where its first record lies) unless a
// helper has it, then waits for that; here again where the helper's read failed. True when it was
// read here.
bool FinishRange(TListingRange& Range, int OwnFd, uint64_t Start);
// Whether a helper has read Range, so that taking it does not wait.
bool RangeReady(const TListingRange& Range);

// Whether the helpers exist here; false where the process may use one core only, where they would
// take the walk's own. On two cores there is one, which shares the calls with the walk.
bool ReadAheadAvailable();

// How many helper threads are running: started on first use, fewer than the cores the process
// may use, and more once a walk waits on its file system (a network, a cold disk).
size_t ReadAheadHelpers();
// The most helpers that read at once for walks that do not wait on their file system, since the
// last call: never more than the cores give, however many a waiting walk started.
size_t ReadAheadMostReading();
// The helpers the cores give: more, started for walks that waited on their file system, end
// after a few seconds idle.
size_t ReadAheadHelpersForCores();

// Giving way: a walk whose open failed for want of descriptors asks for them back before it lets
// go of any of its own. The helpers then close what waits to be closed, stop reading what is
// queued (the walks read it themselves), keep at most half of what they hold open from then on,
// and every walk lets go of the descriptors of what was prepared for it at its next open. True
// when something was let go already.
bool GiveBackDescriptors();
// True once for each give-back asked for since Seen (which it moves on), with what this thread
// handed to the helpers closed already: the walk then calls DropPreparedDescriptors on its nodes.
bool GiveBackAsked(uint64_t& Seen);
// Closes the descriptors the helpers kept open in the directories prepared among Nodes and below
// them (their listings stay). True when one was closed.
bool DropPreparedDescriptors(std::vector<TChildNode>& Nodes);
// Whether a walk of this process ever ran short of descriptors and asked for some back.
bool RanShortOfDescriptors();
// Whether descriptors the helpers opened are still open anywhere (prepared, queued for closing, or
// taken over by a walk): worth waiting a moment for after a give-back.
bool HelpersHoldDescriptors();

}  // namespace SysUtils
