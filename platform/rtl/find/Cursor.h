#pragma once
// The cursor of one directory's enumeration, as FindFirst and FindNext drive it (the state behind
// a TSearchRec): its listing, where it stands in it, and the parts it holds for what it shares
// with the helpers and with the walk around it on its thread. Internal to the enumeration.
//
// The enumeration's folder, one idea a file (the arrows run from the entry points down):
//   FindPosix.cpp          FindFirst, FindNext, FindClose: the entry points only
//   BeginEnumeration       where FindFirst gets its cursor: kept listing, prepared, or opened
//   WalkReadAhead          when a thread's walk asks for helpers, hands them directories, ends
//   Cursor                 TFindState, this file: one enumeration, holding the parts below
//     StatPlan             TStatPlan: which entries the helpers stat ahead, how far they got
//     RangedListing        TRangedListing: a big hash-indexed directory read in ranges
//     GatheredRecords      TGatheredRecords: what a listing too big to keep keeps for its relisting
//     PreparedIndex        TPreparedIndex: a helper's stats and the records a mask matches
//     ChildNodes           TChildNodes: the subdirectories' read-ahead nodes
//     Listing              TListing: the raw records and their buffers
//   OpenDirectory          where a directory is opened, and checked to be the one meant
//   ReachFrom, ReachAgain  where an open starts from; reaching a directory again by path
//   GiveBack               where a walk short of descriptors gives them back (MakeRoom)
//   DescriptorBudget       what the helpers may hold, and how a walk waits for descriptors
//   ThreadState            what a thread keeps between its enumerations
//   DirStamp, OwnedFd      a directory's identity and change times; a descriptor with one owner
//   Entries, FileSystemKinds, NoteCall, WaitingSignal, ThreadContext, SpinHint, SpinThenSleep, OwnLine
//   readahead/             the helpers' pool: places, nodes, reading for a walk, where a helper starts

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/Wildcard.h"
#include "platform/rtl/find/ChildNodes.h"
#include "platform/rtl/find/Entries.h"
#include "platform/rtl/find/GatheredRecords.h"
#include "platform/rtl/find/Listing.h"
#include "platform/rtl/find/PreparedIndex.h"
#include "platform/rtl/find/RangedListing.h"
#include "platform/rtl/find/StatPlan.h"

namespace SysUtils {

inline constexpr size_t ListingPiece = 256 * 1024;  // records read at a time from a big directory whose stats go ahead

struct TOpenDirs;

struct TFindState {
    // The directory and its descriptor.
    std::string Dir;                      // the directory as asked for, ending in '/'; empty for "."
    int Fd = -1;                          // the directory open, while it is held (-1 once Released)
    TSharedFd SharedFd;                   // Fd, when the helpers share it (then closed by the last to let go)
    bool Released = false;                // Fd was let go for want of descriptors; the whole rest of Listing is read
    TDirStamp Stamp;                      // taken before the first read of Listing
    struct stat Self;                     // a stat of the directory itself, for "." and its size
    bool SelfFresh = false;               // Self was taken by this FindFirst: "." takes it as its stat
    bool SelfKnown = false;               // Self holds a stat of the directory from some moment (its size a hint)
    std::shared_ptr<TOpenDirs> OpenedOn;  // the thread list this enumeration is on, while it is

    // The request.
    TMaskMatcher Mask;       // the names it returns
    int32_t Excluded = 0;    // the inclusion bits the request lacks: entries carrying any are skipped
    bool NamesOnly = false;  // the request had faNamesOnly: no stat where the listing's type tells

    // The listing and where the request stands in it.
    TListing Listing;                   // the records read so far (those passed forgotten when too big)
    size_t Pos = 0;                     // the next record of Listing to look at
    size_t Current = NoEntry;           // the record returned last
    std::optional<TEntryFilter> CutTo;  // Listing holds only the records that pass this, so serves only it
    std::unique_ptr<TGatheredRecords> Gathered;  // what a listing too big to keep keeps for its relisting; null: none
    bool ByPieces = false;              // a big directory read a piece at a time, its stats ahead
    std::unique_ptr<TRangedListing> Ranged;  // a big directory listed by hash, read in ranges; null: read as any other
    bool RangesWeighed = false;         // whether the listing was considered for ranges
    bool ListReported = false;          // a failed read was told to the error sink already
    bool StatReported = false;          // a failed stat was told to the error sink already
    // The stat of the directory returned last, for the enumeration of it that comes next in a
    // walk: it knows the directory's identity without a stat of its own.
    size_t LastDirAt = NoEntry;  // its record
    struct stat LastDir;         // its stat

    // What it shares with the helpers.
    bool FromHelper = false;   // Listing was read by a read-ahead helper, which queued what is below
    TPreparedIndex Prepared;   // what that helper prepared beside the listing: stats, the records masks match
    TNodeRef Node;             // this directory's node with the read-ahead helpers, in a walk
    TChildNodes Children;      // its subdirectories' nodes, by offset
    TStatPlan Plan;            // the entries of the last records read that helpers stat ahead

    // Gives back what came from the helpers and closes the descriptor this thread owns.
    ~TFindState();

    // Moves F to the next entry that matches and that the request includes (FindFirst, FindNext).
    int Advance(TSearchRec& F);
    // Looks at only the records whose names the request's mask matches, where a helper's listing
    // tells which those are. Called as a request begins.
    void UseIndex();
    // Serves this enumeration from a directory a helper prepared (checked by the caller).
    void TakeFrom(TPreparedDir& P);
    // A fresh stat of the directory shows it as it was when its listing was taken.
    bool Unchanged() const;
    // The stat this enumeration made of the subdirectory Rest ("name/") when it is the entry it
    // returned last; null otherwise.
    const struct stat* LastDirStat(std::string_view Rest) const;
    // The node of the subdirectory Rest ("name/") that this enumeration returned last, handed to
    // the enumeration of that subdirectory. Subdirectories are entered in listing order.
    TNodeRef TakeChildNode(std::string_view Rest) { return Current == NoEntry ? nullptr : Children.Take(Current, Rest); }
    // Cuts a listing read to its end but not kept whole down to the records gathered from it, for
    // the request they were gathered for; false when there are none to cut it to.
    bool CutToGathered();
    // Kept after closing for the next enumeration of the same directory.
    bool WorthKeeping() const { return !Dir.empty() && !Released && Fd >= 0 && Listing.Complete(); }
    // The directory's descriptor, reaching the directory again first when it was let go; -1 with
    // errno set when that failed (ENOENT: it is no longer where it was).
    int DirFd();
    // Lets go of the descriptor when the walk runs short, after reading the rest of the listing
    // (the listing is then all there is to go on, and the directory is reached again, checked
    // against its identity, when a stat or an open below it needs it). False when there is none.
    bool ReleaseDescriptor();
    // Shares Fd with the helpers from now on: it is closed once the last of them lets go of it.
    void ShareFd();
    // Hands the subdirectories this enumeration will return to the read-ahead helpers. Reads the
    // whole listing first (as far as it is kept whole anyway).
    // Only those after the record After, when given (the walk is past the others).
    void ReadAheadOfWalk(TWalkId Walk, const TMaskMatcher* AlsoStats, size_t After = NoEntry);
    // Reads the rest of the listing, as far as it is kept whole anyway.
    void ReadWhole();

    // The steps of a request, for the cursor itself.

    // The next raw entry of the directory, or null at its end (or on a read error).
    const dirent64* NextRaw();
    // The identity of the subdirectory D just passed from what the helpers prepared of it, into
    // St; false where they prepared none (or stat'ed it all the same).
    bool PreparedDirIdentity(const dirent64* D, struct stat& St);
    // The stat of the entry D just passed, from this FindFirst's own of the directory, a helper's,
    // or one made here, following a link: 0 with St and Link (faSymLink or 0), else the errno.
    int StatOf(const dirent64* D, struct stat& St, int32_t& Link);
    // Fills F with the entry D just passed, its attributes A and its stat St (null when only its
    // name and kind are wanted; its identity then only for a directory).
    int Found(TSearchRec& F, const dirent64* D, int32_t A, const struct stat* St);
    // The next records of the directory. A read that fails part way ends the listing there, and
    // is reported once.
    // At most MaxBytes of them; InPlace, only into the room there is (see TListing::ReadInPlace).
    bool ReadListing(size_t MaxBytes = SIZE_MAX, bool InPlace = false);
    // False, after reporting (once) a read that failed.
    bool NoteListEnd();
    // Reads the listing in ranges where it is big, listed by hash, and read from its start by a
    // thread with helpers to share the reads.
    void WeighRanges();
    // Before the records up to End are forgotten, keeps those the walk's next request for the
    // subdirectories looks at (see Gathered).
    void Gather(size_t End);
    // fstatat of the entry Name with Flags; once the descriptor was let go, by the entry's path
    // from the nearest directory above that holds one, while that path is short enough.
    int StatEntry(const char* Name, struct stat* St, int Flags);
    // Whether Advance will stat the entry D (a match it returns unless the stat says otherwise).
    bool WillStat(const dirent64* D) const {
        return TEntryFilter::Passes(D, Mask, Excluded) && !(SelfFresh && D->d_name[0] == '.' && D->d_name[1] == 0);
    }
    // Whether helpers may stat this enumeration's entries ahead of it.
    bool MayStatAhead() const { return !NamesOnly && !FromHelper && !Released && ReadAheadAvailable(); }
    // Hands the entries of the records from From on that will be stat'ed to the helpers, in
    // batches, when there are enough of them to be worth it (a big directory's): a window of them
    // ahead of this thread, moved on as it goes.
    void PlanStats(size_t From);
    // The stat of the entry whose record is at Offset, from the batches, if it is in one.
    const TEntryStat* AheadStat(size_t Offset);
    // Whether the walk this enumeration is part of takes what the helpers prepared as it is, and
    // how long it waits for them (see TakePrepared).
    bool TrustsHelpers() const;
    std::chrono::nanoseconds WalkPatience() const;
    // Reports, once per enumeration, that entries of the directory could not be stat'ed.
    void NoteStatFailure(int Error);
    // The directory as the request named it, without a trailing separator ("/" stays).
    std::string ReportedDir() const { return ReportedName(Dir.empty() ? std::string(".") : Dir); }
};

}  // namespace SysUtils
