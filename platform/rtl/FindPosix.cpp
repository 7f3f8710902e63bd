// The directory enumeration on POSIX: getdents64 on a directory descriptor, the type taken from
// d_type, and fstatat relative to that descriptor only for entries that are returned.
//
// A walk enumerates a directory while it enumerates the ones below it, and lists each directory
// twice in a row (once for the matches, once for the subdirectories). So each thread keeps
//  - the enumerations it has open: a directory below one of them is opened relative to it (openat
//    on the rest of the path) instead of resolving the whole path from the root again;
//  - the listing of the directory it enumerated completely last, while an enumeration of a
//    directory above is still open (a walk is under way): enumerating that directory again straight
//    away is served from it, as long as a fresh stat shows the directory unchanged;
//  - what an open listing says of its current entry: a request for the entries "in" a plain file
//    that a settled, unchanged listing just returned fails as opening it would, without the open.
// And an enumeration that asks for directories (a walk looking where to go next) hands the ones it
// will return to the read-ahead helpers, which read them and what lies below in the order the walk
// enters them, while the walk is still busy with the ones before. The walk then takes a directory
// a helper prepared (still open, every record read, its matches and subdirectories stat'ed) once
// a stat of the helper's descriptor shows it unchanged since before the helper read it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <optional>
#include <utility>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindErrors.h"
#include "platform/rtl/find/DescriptorBudget.h"
#include "platform/rtl/find/Entries.h"
#include "platform/rtl/find/FileSystemKinds.h"
#include "platform/rtl/find/Listing.h"
#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/find/OpenDirectory.h"
#include "platform/rtl/find/ReachAgain.h"
#include "platform/rtl/find/ThreadContext.h"
#include "platform/rtl/find/WaitingSignal.h"
#include "platform/rtl/Wildcard.h"

namespace SysUtils {

namespace {

constexpr size_t NoEntry = static_cast<size_t>(-1);
constexpr size_t MinStatAhead = 128;   // fewer stats in a read are this thread's own
constexpr size_t StatBatchSize = 32;   // stats a helper takes at a time
constexpr size_t StatWindow = 64;      // batches planned ahead of the enumeration at most
constexpr size_t ListingPiece = 256 * 1024;  // records read at a time from a big directory whose stats go ahead
constexpr size_t RangeBytes = 256 * 1024;    // about the records of one range of a big directory listed by hash
constexpr size_t RangesAhead = 16;           // ranges queued for the helpers at most


struct TOpenDirs;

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
std::chrono::nanoseconds ListingWork(size_t Bytes) { return std::chrono::nanoseconds(40 * static_cast<int64_t>(Bytes)); }

// The kernel's work for Count stats of entries of an open directory whose inodes it holds, at
// most: about a microsecond each, with room for a slower machine.
std::chrono::nanoseconds StatsWork(size_t Count) { return std::chrono::nanoseconds(2000 * static_cast<int64_t>(Count)); }


}  // namespace

struct TFindState {
    int Fd = -1;
    std::string Dir;                      // the directory as asked for, ending in '/'; empty for "."
    std::shared_ptr<TOpenDirs> OpenedOn;  // the thread list this enumeration is on, while it is
    TMaskMatcher Mask;
    int32_t Excluded = 0;  // the inclusion bits the request lacks: entries carrying any are skipped
    bool NamesOnly = false;  // the request had faNamesOnly
    // A listing too big to keep whole gathers, from the records it forgets, those that the walk's
    // next request for this directory's subdirectories looks at (its filter known from the walk's
    // earlier ones), so that request is served from them rather than by reading it all again.
    struct TGathered {
        TEntryFilter Filter;
        std::vector<char> Records;
    };
    std::unique_ptr<TGathered> Gathered;  // null: no such walk, or they outgrew the limit as well
    std::optional<TEntryFilter> CutTo;  // Listing holds only the records that pass this, so serves only it
    TListing Listing;
    TDirStamp Stamp;       // taken before the first read of Listing
    size_t Pos = 0;        // the next record of Listing to look at
    size_t Current = NoEntry;  // the record returned last
    struct stat Self;          // a stat of the directory itself taken by this FindFirst, for "."
    bool SelfFresh = false;
    bool SelfKnown = false;    // Self holds a stat of the directory from some moment (its size a hint)
    bool FromHelper = false;   // Listing was read by a read-ahead helper, which queued what is below
    TSharedFd SharedFd;        // Fd, when it is the helper's
    TNodeRef Node;             // this directory's node with the read-ahead helpers, in a walk
    std::vector<TChildNode> ChildNodes;  // its subdirectories' nodes, by offset
    size_t ChildPos = 0;                 // the first of ChildNodes not behind the record looked at
    std::vector<TStatBatchRef> Batches;  // the entries of the last records read that helpers stat ahead
    size_t BatchPos = 0, InBatch = 0;    // the batch and entry the next stat is taken from
    bool BatchFinished = false;          // Batches[BatchPos] has its results
    bool ByPieces = false;               // a big directory read a piece at a time, its stats ahead
    // A big directory listed by hash, read in ranges, several at once (see find/Ranges.h).
    struct TRanged {
        size_t Count = 0;   // ranges in all
        size_t Queued = 0;  // ranges handed to the helpers so far: those below it
        size_t Passed = 0;  // ranges below it are done with
        std::vector<TListingRangeRef> Ranges;  // by index, as long as they are needed
        TListingRangeRef Current;  // the one records are taken from
        size_t Taken = 0;          // how much of it is in the listing
        uint64_t At = 0;           // the position of the next record of the listing
        ~TRanged() {  // what no helper took yet is not read for nothing
            for (const TListingRangeRef& R : Ranges) {
                TRangeState S = TRangeState::Queued;
                if (R) R->State.compare_exchange_strong(S, TRangeState::Own, std::memory_order_acq_rel);
            }
        }
    };
    std::unique_ptr<TRanged> Ranged;
    bool RangesWeighed = false;  // whether the listing was considered for ranges
    size_t PlannedUpTo = 0;              // the first record not in a batch yet
    std::vector<TEntryStat> Stats;  // stats a helper made of entries of Listing, by offset
    size_t StatPos = 0;             // the first of Stats not behind the record looked at
    // The records of a helper's listing whose names the walk's masks match (see TPreparedDir),
    // and those of them the request under way looks at, when its mask is one of the two: the
    // request then looks at those records only, from IndexPos on.
    std::optional<TMaskMatcher> MatchMask, WalkMask;
    std::vector<uint32_t> Matching, Walked;
    const std::vector<uint32_t>* Index = nullptr;
    size_t IndexPos = 0;
    bool ListReported = false, StatReported = false;  // told to the error sink already
    bool Released = false;  // Fd was let go for want of descriptors; the whole rest of Listing is read
    // The stat of the directory returned last, for the enumeration of it that comes next in a
    // walk: it knows the directory's identity without a stat of its own.
    size_t LastDirAt = NoEntry;  // its record
    struct stat LastDir;

    ~TFindState();

    // The directory's descriptor, reaching the directory again first when it was let go; -1 with
    // errno set when that failed (ENOENT: it is no longer where it was).
    int DirFd();
    // fstatat of the entry Name with Flags; once the descriptor was let go, by the entry's path
    // from the nearest directory above that holds one, while that path is short enough.
    int StatEntry(const char* Name, struct stat* St, int Flags);
    // Lets go of the descriptor when the walk runs short, after reading the rest of the listing
    // (the listing is then all there is to go on, and the directory is reached again, checked
    // against its identity, when a stat or an open below it needs it). False when there is none.
    bool ReleaseDescriptor();

    // The next records of the directory. A read that fails part way ends the listing there, and
    // is reported once.
    // At most MaxBytes of them; InPlace, only into the room there is (see TListing::ReadInPlace).
    bool ReadListing(size_t MaxBytes = SIZE_MAX, bool InPlace = false) {
        if (FindCancelled()) return false;  // the enumeration ends here, unfinished (never kept)
        if (!RangesWeighed) WeighRanges();
        if (Ranged) {
            if (ReadRanged(MaxBytes, InPlace)) return true;
            if (Ranged || InPlace) return NoteListEnd();
        }
        const auto Began = std::chrono::steady_clock::now();
        const size_t Had = Listing.Size();
        const bool More = InPlace ? Listing.ReadInPlace(Fd, MaxBytes)
                                  : Listing.ReadMore(Fd, SelfKnown ? static_cast<size_t>(std::max<off_t>(Self.st_size, 0)) : 0, MaxBytes);
        // A read that returns nothing tells nothing: the end of a listing is known without a round
        // trip on a network file system, and would hide that every other call waited.
        if (OpenedOn && Listing.Size() > Had) NoteCall(Began, ListingWork(Listing.Size() - Had));
        if (More) return true;
        return NoteListEnd();
    }

    // False, after reporting (once) a read that failed.
    bool NoteListEnd() {
        if (Listing.ReadError() != 0 && !ListReported) {
            ListReported = true;
            ReportFindError(TFindError{ReportedDir(), Listing.ReadError(), TFindFailure::List});
        }
        return false;
    }

    // Reads the listing in ranges where it is big, listed by hash, and read from its start by a
    // thread with helpers to share the reads.
    void WeighRanges() {
        RangesWeighed = true;
        if (Listing.Size() != 0 || Listing.Finished() || !MayStatAhead() || !SelfKnown || Fd < 0 ||
            Self.st_size < static_cast<off_t>(4 * ListingPiece) || !ListsByHash(Fd))
            return;
        Ranged = std::make_unique<TRanged>();
        Ranged->Count = std::clamp<size_t>(static_cast<size_t>(Self.st_size) / RangeBytes, 2, size_t{1} << 16);
        Ranged->Ranges.resize(Ranged->Count);
        if (!SharedFd) SharedFd = std::make_shared<const TOwnedFd>(Fd);
    }

    // The next records of a listing read in ranges (see ReadListing). Where a range cannot be
    // read as one, the rest of the listing is read on from there as any other, and Ranged is gone.
    bool ReadRanged(size_t MaxBytes, bool InPlace) {
        TRanged& R = *Ranged;
        const size_t Expected = static_cast<size_t>(std::max<off_t>(Self.st_size, 0));
        for (;;) {
            if (R.Current) {
                TListingRange& C = *R.Current;
                if (R.Taken < C.Size) {
                    const size_t N = Listing.Append(C.Records.get() + R.Taken, C.Size - R.Taken, Expected, MaxBytes, InPlace);
                    R.Taken += N;
                    if (R.Taken == C.Size) FinishCurrent();
                    return N > 0;
                }
                FinishCurrent();
            }
            if (Listing.Finished()) return false;
            constexpr uint64_t End = (uint64_t{1} << 63) - 1;  // the position past the last record
            if (R.At >= End) {
                Listing.EndAt(0);
                return false;
            }
            // The range that holds the next record; those before it that were not reached hold none.
            const size_t K = RangeHolding(R.At, R.Count);
            for (; R.Passed < K; ++R.Passed) R.Ranges[R.Passed].reset();
            QueueRanges(K);
            if (!R.Ranges[K]) R.Ranges[K] = MakeRange(K);
            TListingRangeRef Next = R.Ranges[K];
            if (InPlace && !RangeReady(*Next)) return false;  // reading on does not wait
            const auto Began = std::chrono::steady_clock::now();
            const bool Own = FinishRange(*Next, Fd, R.At);
            if (FindCancelled()) return false;  // a helper may still be at it: nothing of it is looked at
            if (Next->Error != 0) {
                // Read on from there as any listing; a failure again ends it.
                const uint64_t From = R.At;
                Ranged.reset();
                if (::lseek(Fd, static_cast<off_t>(From), SEEK_SET) < 0) Listing.EndAt(errno);
                return false;
            }
            if (Own && OpenedOn && Next->Size > 0) NoteCall(Began, ListingWork(Next->Size));
            R.Ranges[K].reset();
            R.Current = std::move(Next);
            R.Taken = 0;
        }
    }

    TListingRangeRef MakeRange(size_t K) const {
        auto Range = std::make_shared<TListingRange>();
        Range->From = RangeStart(K, Ranged->Count);
        Range->To = K + 1 < Ranged->Count ? RangeStart(K + 1, Ranged->Count) : UINT64_MAX;
        return Range;
    }

    // Moves past the range records were taken from.
    void FinishCurrent() {
        TRanged& R = *Ranged;
        R.At = R.Current->Next;
        if (R.Current->AtEnd) Listing.EndAt(0);
        R.Current.reset();
        R.Taken = 0;
    }

    // Hands the helpers the ranges up to RangesAhead past range K that they have not had yet.
    void QueueRanges(size_t K) {
        TRanged& R = *Ranged;
        const size_t Upto = std::min(R.Count, K + 1 + RangesAhead);
        std::vector<TListingRangeRef> New;
        for (size_t I = std::max(R.Queued, K); I < Upto; ++I) {
            TListingRangeRef Range = MakeRange(I);
            R.Ranges[I] = Range;
            // The one needed now is this thread's, unless a helper took it earlier.
            if (I != K) New.push_back(std::move(Range));
        }
        R.Queued = std::max(R.Queued, Upto);
        ReadRangesAhead(SharedFd, New);
    }

    // Reports, once per enumeration, that entries of the directory could not be stat'ed.
    void NoteStatFailure(int Error) {
        if (StatReported) return;
        StatReported = true;
        ReportFindError(TFindError{ReportedDir(), Error, TFindFailure::Stat});
    }

    // The directory as the request named it, without a trailing separator ("/" stays).
    std::string ReportedDir() const { return ReportedName(Dir.empty() ? std::string(".") : Dir); }

    // Looks at only the records whose names the request's mask matches, where a helper's listing
    // tells which those are. Called as a request begins.
    void UseIndex() {
        Index = nullptr;
        IndexPos = 0;
        if (!FromHelper || Pos != 0 || !Listing.Complete()) return;
        if (MatchMask && *MatchMask == Mask) Index = &Matching;
        else if (WalkMask && *WalkMask == Mask) Index = &Walked;
        // A helper wrote these records on its own core: asked for all at once, they come over
        // side by side rather than one after the other as the request gets to each.
        if (Index)
            for (size_t I = 0; I < Index->size() && I < 16; ++I) __builtin_prefetch(Listing.At((*Index)[I]));
    }

    // The next raw entry of the directory, or null at its end (or on a read error).
    const dirent64* NextRaw() {
        if (Index) {
            if (IndexPos < Index->size()) {
                const size_t At = (*Index)[IndexPos++];
                const dirent64* D = Listing.At(At);
                Pos = At + D->d_reclen;
                return D;
            }
            Index = nullptr;
            Pos = Listing.Size();
        }
        if (Pos >= Listing.Size()) {
            if (Listing.Drops(Pos)) Gather(Pos);
            Pos = Listing.Compact(Pos);
            Current = NoEntry;
            ByPieces = MayStatAhead() && SelfKnown && Self.st_size >= static_cast<off_t>(4 * ListingPiece);
            if (!ReadListing(ByPieces ? ListingPiece : SIZE_MAX)) return nullptr;
            PlanStats(Pos);
        }
        const dirent64* D = Listing.At(Pos);
        Pos += D->d_reclen;
        return D;
    }

    // Moves F to the next entry that matches and that the request includes.
    int Advance(TSearchRec& F) {
        LastDirAt = NoEntry;
        while (const dirent64* D = NextRaw()) {
            if (!TEntryFilter::Passes(D, Mask, Excluded)) continue;
            const char* Name = D->d_name;
            const bool Hidden = Name[0] == '.' && !IsDotOrDotDot(Name);

            if (NamesOnly && D->d_type != DT_DIR && D->d_type != DT_LNK && D->d_type != DT_UNKNOWN) {
                const int32_t A = (D->d_type == DT_REG ? faArchive : AttrFromType(D->d_type)) | (Hidden ? faHidden : 0);
                return Found(F, D, A, nullptr);
            }
            if (NamesOnly && IsDotOrDotDot(Name)) return Found(F, D, faDirectory, nullptr);
            // A walk that trusts the helpers takes a subdirectory's identity from what they
            // prepared of it (see PreparedIdentity): it enters it next, and needs no stat of it.
            // (Where a helper stat'ed it all the same, that stat serves below.)
            if (NamesOnly && D->d_type == DT_DIR && TrustsHelpers() && Fd >= 0 && Stamp.Inode != 0) {
                const size_t At = Pos - D->d_reclen;
                dev_t Device;
                ino_t Inode;
                std::chrono::nanoseconds Waited;
                const bool Known = !HelperStat(At) && PreparedIdentity(ChildNodeAt(At), Device, Inode, Waited, WalkPatience());
                NoteTakeWait(Waited);
                if (Known) {
                    struct stat St {};
                    St.st_dev = Device;
                    St.st_ino = Inode;
                    St.st_mode = S_IFDIR;
                    return Found(F, D, faDirectory | (Hidden ? faHidden : 0), &St);
                }
            }

            struct stat St;
            int32_t Link = 0;
            int StatError = 0;
            if (SelfFresh && Name[0] == '.' && Name[1] == 0) {
                St = Self;
            } else if (const TEntryStat* E = HelperStat(Pos - D->d_reclen); E || (E = AheadStat(Pos - D->d_reclen))) {
                if (E->Found) {
                    St = E->St;
                    if (E->Link) Link = faSymLink;
                } else {
                    StatError = E->Error;
                }
            } else {
                bool IsLink;
                StatError = StatFollowingLinks([this](const char* N, struct stat* S, int Flags) { return StatEntry(N, S, Flags); }, Name, St, IsLink);
                if (StatError == 0 && IsLink) Link = faSymLink;
            }
            if (StatError != 0) {
                if (StatError == ENOENT) continue;  // gone since it was listed
                // An entry the listing gives but a stat refuses (a directory that may be listed
                // but not searched, say) is still an entry: reported with what its type in the
                // listing tells, and no time, size or identity.
                NoteStatFailure(StatError);
                const int32_t A = AttrFromListedType(D->d_type) | (Hidden ? faHidden : 0);
                if (A & Excluded) continue;
                return Found(F, D, A, nullptr);
            }
            int32_t A = AttrFromMode(St.st_mode) | Link;
            if (S_ISLNK(St.st_mode)) A &= ~faReadOnly;  // a link's own mode means nothing
            if (Hidden) A |= faHidden;
            if (A & Excluded) continue;
            if (NamesOnly) A &= ~faReadOnly;
            return Found(F, D, A, &St);
        }
        return ENOENT;
    }

    // The stat this enumeration made of the subdirectory Rest ("name/") when it is the entry it
    // returned last; null otherwise.
    const struct stat* LastDirStat(std::string_view Rest) const {
        if (LastDirAt == NoEntry || LastDirAt != Current) return nullptr;
        const char* Name = Listing.At(LastDirAt)->d_name;
        if (Rest.size() < 2 || Rest.back() != PathDelim || Rest.substr(0, Rest.size() - 1) != Name) return nullptr;
        return &LastDir;
    }

    // Fills F with the entry D just passed, its attributes A and its stat St (null when only its
    // name and kind are wanted; its identity then only for a directory).
    int Found(TSearchRec& F, const dirent64* D, int32_t A, const struct stat* St) {
        F.Attr = A;
        F.Name.assign(NameOf(D));
        if (St && (A & faDirectory) && !(A & faSymLink)) {
            LastDir = *St;
            LastDirAt = Pos - D->d_reclen;
        }
        if (St && !NamesOnly) {
            F.Time = DateTimeToFileDate(St->st_mtim.tv_sec);
            F.FileSize = static_cast<int64_t>(St->st_size);
            F.Size = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(F.FileSize)));
            F.WriteTimeNs = static_cast<int64_t>(St->st_mtim.tv_sec) * 1'000'000'000 + St->st_mtim.tv_nsec;
            F.Mode = static_cast<uint32_t>(St->st_mode);
        } else {
            F.Time = F.Size = 0;
            F.FileSize = F.WriteTimeNs = 0;
            F.Mode = 0;
        }
        if (St && (!NamesOnly || (A & faDirectory))) {
            F.Device = static_cast<uint64_t>(St->st_dev);
            F.Inode = static_cast<uint64_t>(St->st_ino);
        } else {
            F.Device = F.Inode = 0;
        }
        Current = Pos - D->d_reclen;
        return 0;
    }

    // The stat a helper made of the entry whose record is at Offset, if it made one. Entries are
    // looked at in listing order, so the search only moves on.
    const TEntryStat* HelperStat(size_t Offset) {
        while (StatPos < Stats.size() && Stats[StatPos].Offset < Offset) ++StatPos;
        return StatPos < Stats.size() && Stats[StatPos].Offset == Offset ? &Stats[StatPos] : nullptr;
    }

    // Whether Advance will stat the entry D (a match it returns unless the stat says otherwise).
    bool WillStat(const dirent64* D) const {
        return TEntryFilter::Passes(D, Mask, Excluded) && !(SelfFresh && D->d_name[0] == '.' && D->d_name[1] == 0);
    }

    // Hands the entries of the records from From on that will be stat'ed to the helpers, in
    // batches, when there are enough of them to be worth it (a big directory's): a window of them
    // ahead of this thread, moved on as it goes. The first batch is this thread's own: it needs it
    // at once.
    void PlanStats(size_t From) {
        Batches.clear();
        BatchPos = InBatch = 0;
        BatchFinished = false;
        PlannedUpTo = Listing.Size();
        if (!MayStatAhead()) return;
        size_t Count = 0;
        for (size_t P = From; P < Listing.Size() && Count < MinStatAhead; P += Listing.At(P)->d_reclen) Count += WillStat(Listing.At(P));
        if (Count < MinStatAhead) return;
        if (!SharedFd) SharedFd = std::make_shared<const TOwnedFd>(Fd);
        PlannedUpTo = From;
        PlanMore(true);
    }

    // Whether helpers may stat this enumeration's entries ahead of it.
    bool MayStatAhead() const { return !NamesOnly && !FromHelper && !Released && ReadAheadAvailable(); }

    // Plans the next window of batches after what is planned already.
    void PlanMore(bool OwnFirst) {
        if (!SharedFd) {  // let go of: this thread stats the rest itself
            PlannedUpTo = Listing.Size();
            return;
        }
        std::vector<TStatBatchRef> New;
        size_t P = PlannedUpTo;
        while (P < Listing.Size() && New.size() < StatWindow) {
            auto B = std::make_shared<TStatBatch>();
            B->Dir = SharedFd;
            B->Names.reserve(StatBatchSize);
            B->Results.reserve(StatBatchSize);
            for (; P < Listing.Size() && B->Names.size() < StatBatchSize; P += Listing.At(P)->d_reclen) {
                const dirent64* D = Listing.At(P);
                if (!WillStat(D)) continue;
                B->Names.emplace_back(D->d_name);
                B->Results.push_back(TEntryStat{P, false, false, {}});
            }
            if (!B->Names.empty()) New.push_back(std::move(B));
        }
        PlannedUpTo = P;
        Batches.insert(Batches.end(), New.begin(), New.end());
        StatAhead(OwnFirst && !New.empty() ? std::vector<TStatBatchRef>(New.begin() + 1, New.end()) : New);
    }

    // The stat of the entry whose record is at Offset, from the batches, if it is in one.
    const TEntryStat* AheadStat(size_t Offset) {
        for (;;) {
            if (BatchPos == Batches.size()) {
                if (PlannedUpTo >= Listing.Size() || Batches.empty()) return nullptr;
                PlanMore(false);
                if (BatchPos == Batches.size()) return nullptr;
            }
            TStatBatch& B = *Batches[BatchPos];
            if (InBatch == B.Results.size()) {
                Batches[BatchPos++].reset();  // used: let it go
                InBatch = 0;
                BatchFinished = false;
                if (Batches.size() - BatchPos <= StatWindow / 2 && PlannedUpTo < Listing.Size()) PlanMore(false);
                continue;
            }
            if (B.Results[InBatch].Offset < Offset) {
                ++InBatch;
                continue;
            }
            if (B.Results[InBatch].Offset != Offset) return nullptr;
            if (!BatchFinished) {
                // While a helper stats it, this thread reads on in a big directory: on a cold disk
                // the records to come are then on their way while the helpers' stats wait too.
                if (ByPieces && StatsUnderWay(B) && !Listing.Finished()) ReadListing(ListingPiece, /*InPlace=*/true);
                // A batch stat'ed here is one call as the walk sees its file system: a cold disk's
                // stats wait on it, and then more helpers are worth it, stat batches among them.
                const auto Began = std::chrono::steady_clock::now();
                if (FinishStats(B) && OpenedOn) NoteCall(Began, StatsWork(B.Names.size()));
                if (FindCancelled()) return nullptr;  // a helper may still be at it: stat here
                BatchFinished = true;
            }
            return &B.Results[InBatch++];
        }
    }

    // Serves this enumeration from a directory a helper prepared (checked by the caller).
    void TakeFrom(TPreparedDir& P) {
        if (P.Fd) {
            SharedFd = std::move(P.Fd);
            Fd = SharedFd->Get();
        }
        Listing = std::move(P.Listing);
        Stats = std::move(P.Stats);
        StatPos = 0;
        ChildNodes = std::move(P.Children);
        ChildPos = 0;
        MatchMask = std::move(P.MatchMask);
        WalkMask = std::move(P.WalkMask);
        Matching = std::move(P.Matching);
        Walked = std::move(P.Walked);
        FromHelper = true;
        // The first of what the requests read next, written on a helper's core: on its way here
        // while the request gets going (so are the prefetches in UseIndex).
        if (!Matching.empty()) __builtin_prefetch(Matching.data());
        if (!Walked.empty()) __builtin_prefetch(Walked.data());
        if (!Stats.empty()) __builtin_prefetch(Stats.data());
        if (!ChildNodes.empty()) __builtin_prefetch(ChildNodes.data());
    }

    // The node of the subdirectory whose record is at Offset, if it has one; the walk enters its
    // subdirectories in listing order, so the search only moves on.
    const TNodeRef& ChildNodeAt(size_t Offset) {
        static const TNodeRef None;
        while (ChildPos < ChildNodes.size() && ChildNodes[ChildPos].Offset < Offset) ++ChildPos;
        return ChildPos < ChildNodes.size() && ChildNodes[ChildPos].Offset == Offset ? ChildNodes[ChildPos].Node : None;
    }

    // Whether the walk this enumeration is part of takes what the helpers prepared as it is, and
    // how long it waits for them (see TakePrepared).
    bool TrustsHelpers() const;
    std::chrono::nanoseconds WalkPatience() const;

    // The node of the subdirectory Rest ("name/") that this enumeration returned last, handed to
    // the enumeration of that subdirectory. Subdirectories are entered in listing order.
    TNodeRef TakeChildNode(std::string_view Rest) {
        if (Current == NoEntry || ChildNodes.empty()) return nullptr;
        while (ChildPos < ChildNodes.size() && ChildNodes[ChildPos].Offset < Current) ++ChildPos;
        if (ChildPos == ChildNodes.size() || ChildNodes[ChildPos].Offset != Current || !ChildNodes[ChildPos].Node) return nullptr;
        const std::string& Name = NodeName(ChildNodes[ChildPos].Node);
        if (Rest.size() != Name.size() + 1 || Rest.back() != PathDelim || Rest.compare(0, Name.size(), Name) != 0) return nullptr;
        return std::move(ChildNodes[ChildPos].Node);
    }

    // A fresh stat of the directory shows it as it was when its listing was taken.
    bool Unchanged() const {
        struct stat St;
        return Stamp.Settled && !Released && StatOpen(Fd, &St) == 0 && Stamp.Same(St);
    }

    // Hands the subdirectories this enumeration will return to the read-ahead helpers. Reads the
    // whole listing first (as far as it is kept whole anyway).
    // Only those after the record After, when given (the walk is past the others).
    void ReadAheadOfWalk(TWalkId Walk, const TMaskMatcher* AlsoStats, size_t After = NoEntry) {
        ReadWhole();
        if (!Walk || !Listing.Complete()) return;  // offsets of a listing cut short would not hold
        std::vector<TReadAheadChild> Children;
        for (size_t P = 0; P < Listing.Size();) {
            const dirent64* D = Listing.At(P);
            const size_t Offset = P;
            P += D->d_reclen;
            if (After != NoEntry && Offset <= After) continue;
            const char* Name = D->d_name;
            // A link is never entered; a type the listing leaves open may be a directory.
            if (D->d_type != DT_DIR && D->d_type != DT_UNKNOWN) continue;
            if (IsDotOrDotDot(Name) || (Name[0] == '.' && (Excluded & faHidden)) || !Mask.Matches(NameOf(D))) continue;
            Children.push_back(TReadAheadChild{Name, Offset, D->d_ino});
        }
        // The helpers open the subdirectories relative to this one: no path resolved from the root
        // (or from a working directory that may have moved).
        if (!SharedFd) SharedFd = std::make_shared<const TOwnedFd>(Fd);
        ReadAhead(Walk, Node, Dir, SharedFd, Stamp.Device, Stamp.Inode, Children, Mask, Excluded, AlsoStats, ChildNodes);
        ChildPos = 0;
    }

    // Reads the rest of the listing, as far as it is kept whole anyway.
    void ReadWhole() {
        while (ReadListing() && Listing.Size() < ListingKeepLimit) {
        }
    }

    // Before the records up to End are forgotten, keeps those the walk's next request for the
    // subdirectories looks at (see Gathered).
    void Gather(size_t End);
    // Cuts a listing read to its end but not kept whole down to the records gathered from it, for
    // the request they were gathered for; false when there are none to cut it to.
    bool CutToGathered();

    // Kept after closing for the next enumeration of the same directory.
    bool WorthKeeping() const { return !Dir.empty() && !Released && Fd >= 0 && Listing.Complete(); }
};

namespace {

// The enumerations open on one thread, newest last. Only that thread looks them up; the lock is
// there for a record that was moved to another thread and is closed there.
struct TOpenDirs {
    std::recursive_mutex Lock;  // an open may reach a directory above again, which looks them up too
    std::vector<TFindState*> States;

    void Add(TFindState* S);
    // True when no enumeration is left open on the list.
    bool Remove(TFindState* S);
    // The newest open enumeration of a directory above the directory Dir, or null; with Held,
    // only one that holds its descriptor. Called with Lock held.
    TFindState* Above(const std::string& Dir, bool Held = false) const {
        for (size_t I = States.size(); I-- > 0;) {
            TFindState* S = States[I];
            if (S->Dir.size() < Dir.size() && Dir.compare(0, S->Dir.size(), S->Dir) == 0 && (!Held || (!S->Released && S->Fd >= 0)))
                return S;
        }
        return nullptr;
    }
};

// Whether code run between a walk's calls may change the trees walked (see SetCallersChangeTrees).
std::atomic<bool> CallersChangeTrees{true};

// This thread's scope's say where it gives one, else the process's.
bool CallersMayChangeTrees() {
    if (const std::optional<bool> Scoped = ThisThreadCallersChangeTrees()) return *Scoped;
    return CallersChangeTrees.load(std::memory_order_relaxed);
}

// How many threads have enumerations open: while others do, a walk short of descriptors may get
// some back by waiting for them.
alignas(64) std::atomic<int> ThreadsEnumerating{0};

void TOpenDirs::Add(TFindState* S) {
    std::lock_guard G(Lock);
    if (States.empty()) ThreadsEnumerating.fetch_add(1, std::memory_order_relaxed);
    States.push_back(S);
}

bool TOpenDirs::Remove(TFindState* S) {
    std::lock_guard G(Lock);
    for (size_t I = States.size(); I-- > 0;)
        if (States[I] == S) {
            States.erase(States.begin() + static_cast<std::ptrdiff_t>(I));
            if (States.empty()) ThreadsEnumerating.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
    return States.empty();
}

// What one thread keeps between its enumerations.
struct TThreadState {
    std::shared_ptr<TOpenDirs> OpenDirs = std::make_shared<TOpenDirs>();
    std::unique_ptr<TFindState> Kept;  // the directory enumerated completely last, still open
    std::optional<TMaskMatcher> AnyFileMask;  // the mask of the last request for every kind of entry
    std::optional<TEntryFilter> WalkDirs;  // what the walk under way asks for where it looks for subdirectories
    TWalkId Walk = 0;  // the read-ahead helpers' work for the walk under way on this thread
    // Whether the walk under way asked for helpers and got none (under a small descriptor limit),
    // and whether it was waiting on its file system then: it asks again only once it is. Asking
    // takes the helpers' lock, which a thousand walks would otherwise take at every directory.
    bool AskedForHelpers = false, AskedWaiting = false;
    uint64_t GiveBackSeen = 0;  // the helpers' last request to give descriptors back that was seen
    int FindCalls = 0;  // how deep this thread is in FindFirst and FindClose (see TInFindCall)
    TWaitingSignal Calls;  // how the file system answers this thread's own calls
    bool Trusting = false;  // the walk under way takes what the helpers prepared without a look
    bool SeenWaiting = false;  // the walk under way was seen waiting on its file system
    long VoluntarySwitches = 0;  // as the thread's usage told last (see GaveCoreAway)

    bool Waits() const { return Calls.Waits(); }  // the file system makes this thread wait
    // Whether the walk under way takes what the helpers prepared as it is. Not in a process that
    // ran short of descriptors: there what the helpers hold is given back and directories are
    // reached again by path, and the walk checks what it takes.
    bool Trusts() const { return Trusting && !RanShortOfDescriptors(); }
    // How long a helper is worth waiting for, rather than reading a directory here: what a helper
    // reading one for a walk that waits takes, an open, a few reads and the stats of what it holds.
    // (A walk that trusts them only because its callers change no tree has no wait to go by.)
    std::chrono::nanoseconds Patience() const { return Trusts() && SeenWaiting ? 32 * Calls.Typical() : std::chrono::nanoseconds(0); }

    ~TThreadState() { EndWalk(Walk); }
};

thread_local bool ThreadStateGone = false;

TThreadState* ThisThread() {
    struct THolder {
        TThreadState S;
        ~THolder() { ThreadStateGone = true; }
    };
    if (ThreadStateGone) return nullptr;  // a record destroyed after this thread's state
    thread_local THolder H;
    return &H.S;
}

}  // namespace

bool TFindState::TrustsHelpers() const {
    if (!OpenedOn) return false;
    const TThreadState* T = ThisThread();
    return T && T->OpenDirs == OpenedOn && T->Walk != 0 && T->Trusts();
}

std::chrono::nanoseconds TFindState::WalkPatience() const {
    const TThreadState* T = ThisThread();
    return T ? T->Patience() : std::chrono::nanoseconds(0);
}

namespace {

// Threads inside FindFirst or FindClose. One there may hold a descriptor it has not yet put on its
// list of enumerations, or one it has taken off the list and not yet closed: ThreadsEnumerating
// misses it, and a walk short of descriptors that took that for nobody else holding any gave its
// directory up.
alignas(64) std::atomic<int> ThreadsInFindCalls{0};  // moved at every call: a line of its own

class TInFindCall {
public:
    explicit TInFindCall(TThreadState* T) : T(T) {
        if (T && T->FindCalls++ == 0) ThreadsInFindCalls.fetch_add(1, std::memory_order_relaxed);
    }
    ~TInFindCall() {
        if (T && --T->FindCalls == 0) ThreadsInFindCalls.fetch_sub(1, std::memory_order_relaxed);
    }
    TInFindCall(const TInFindCall&) = delete;
    TInFindCall& operator=(const TInFindCall&) = delete;

private:
    TThreadState* T;
};

// Whether this thread gave its core away (blocked: on a disk, on a network) since it last looked.
// A call that took long only because the thread lost its core on a busy machine waited for
// nothing the file system does. Asked only of calls that took long: it costs a system call.
bool GaveCoreAway(TThreadState& T) {
    struct rusage U;
    if (::getrusage(RUSAGE_THREAD, &U) != 0) return true;
    const bool Gave = U.ru_nvcsw != T.VoluntarySwitches;
    T.VoluntarySwitches = U.ru_nvcsw;
    return Gave;
}

void NoteWait(TThreadState* T, std::chrono::nanoseconds Waited);

// The walk is seen waiting on its file system: the helpers serve it as they find the tree, and
// more of them (also where it trusted them from the start, its callers changing no tree).
void SeeWaiting(TThreadState& T) {
    T.SeenWaiting = T.Trusting = true;
    TrustPrepared(T.Walk, T.Calls.Typical());
}

void NoteCall(std::chrono::steady_clock::time_point Began, std::chrono::nanoseconds Work) {
    NoteWait(ThisThread(), std::chrono::steady_clock::now() - Began - Work);
}

void NoteTakeWait(std::chrono::nanoseconds Waited) {
    if (Waited == std::chrono::nanoseconds(0)) return;  // it was there: no call
    TThreadState* T = ThisThread();
    if (!T || !T->Trusting || T->SeenWaiting) return;
    // The helpers' calls wait: so would the walk's own.
    if (const auto HelpersWaited = HelpersWait(T->Walk); HelpersWaited > std::chrono::nanoseconds(0)) {
        T->Calls.AtLeast(HelpersWaited);
        SeeWaiting(*T);
        return;
    }
    NoteWait(T, Waited);
}

void NoteWait(TThreadState* T, std::chrono::nanoseconds Waited) {
    if (!T) return;
    const bool Slow = Waited >= WaitingCall && GaveCoreAway(*T);
    T->Calls.Note(Slow, Waited);
    if (T->Walk && !T->SeenWaiting && T->Waits()) SeeWaiting(*T);
}

// Makes room for one more descriptor after an open on this thread failed for want of them. Tries,
// in this order: the listing kept from the last enumeration; what the read-ahead helpers hold; the
// oldest of this thread's enumerations that holds a descriptor (so a walk that must wait holds
// none: walks waiting on each other cannot all be stuck); and, when other threads enumerate or the
// helpers still hold some, waiting a moment for them, as long as Wait finds it worth it. False when
// nothing is left to try. Keep, when set, is not let go of: the caller opens from it and would only
// reach it again. The caller works out anew where to open from.
bool MakeRoom(TThreadState* T, TWaitForRoom& Wait, const TFindState* Keep = nullptr) {
    if (!T) return false;
    if (T->Kept && T->Kept->Fd >= 0) {
        T->Kept.reset();
        return true;
    }
    bool LetGo = GiveBackDescriptors();
    std::lock_guard G(T->OpenDirs->Lock);
    for (TFindState* S : T->OpenDirs->States) LetGo = DropPreparedDescriptors(S->ChildNodes) || LetGo;
    if (LetGo) return true;
    for (TFindState* S : T->OpenDirs->States)
        if (S != Keep && S->ReleaseDescriptor()) return true;
    // Others that enumerate, or wait to, will let go of descriptors or take their turn.
    const bool Others = ThreadsEnumerating.load(std::memory_order_relaxed) > (T->OpenDirs->States.empty() ? 0 : 1) ||
                        ThreadsInFindCalls.load(std::memory_order_relaxed) > (T->FindCalls > 0 ? 1 : 0) ||
                        WalksWaitingForRoom() > (Wait.Waiting() ? 1 : 0);
    if (!Others && !HelpersHoldDescriptors()) return Wait.TryAgainAlone();
    if (!Wait.WorthWaiting()) return false;
    if (const TFindCancel* C = ThisThreadCancel()) return C->SleepFor(Wait.Pause());
    std::this_thread::sleep_for(Wait.Pause());
    return true;
}

// Lets go of the descriptors of what the helpers prepared for this thread's walk when a walk
// somewhere asked for descriptors back.
void HeedGiveBack(TThreadState* T) {
    if (!T || !GiveBackAsked(T->GiveBackSeen)) return;
    std::lock_guard G(T->OpenDirs->Lock);
    for (TFindState* S : T->OpenDirs->States) DropPreparedDescriptors(S->ChildNodes);
}

// Whether the open enumeration Above just returned the entry Rest (a single name and a '/') as
// a kind that is never a directory.
bool ListedAsNotADirectory(const TFindState& Above, std::string_view Rest) {
    if (Above.Current == NoEntry || Rest.size() < 2 || Rest.find(PathDelim) != Rest.size() - 1) return false;
    const dirent64* D = Above.Listing.At(Above.Current);
    return NeverADirectory(D->d_type) && Rest.substr(0, Rest.size() - 1) == D->d_name;
}

// What the open enumeration Above says of the entry Rest, without a system call when it can:
// ENOTDIR when Above just returned it as a plain file and the request enters what was listed
// (NoFollow), or the listing is settled and unchanged; -1 otherwise.
int KnownNotADirectory(const TFindState& Above, std::string_view Rest, bool NoFollow) {
    return ListedAsNotADirectory(Above, Rest) && (NoFollow || Above.Unchanged()) ? ENOTDIR : -1;
}

// Where an open of a directory starts from: Base, and the rest of the directory's path below it.
// Parent, when set, is the directory it must turn out to be in: it was let go of, and the path
// from further up that stands in for it may lead elsewhere since.
struct TStart {
    int Base = AT_FDCWD;
    const char* From = nullptr;
    const TFindState* Parent = nullptr;
    bool ReachedAgain = false;  // Base is the directory above, reached again for this (its path too long)
};

// Where to open the directory Dir from, given Above, the newest enumeration of a directory above
// it (or null): Above's descriptor while it holds one; else the nearest directory above that holds
// one, or where the walk began, by the path from there (no descriptor spent on Above); Above
// reached again when that path is too long for the kernel. False, with errno set, when Above
// cannot be reached again.
bool Reach(TOpenDirs& List, TFindState* Above, const std::string& Dir, TStart& Start) {
    Start.Parent = nullptr;
    if (!Above || !Above->Released) {
        Start.Base = Above ? Above->Fd : AT_FDCWD;
        Start.From = Dir.c_str() + (Above ? Above->Dir.size() : 0);
        return true;
    }
    const TFindState* Held = List.Above(Dir, /*Held=*/true);
    const size_t Skip = Held ? Held->Dir.size() : 0;
    if (Dir.size() - Skip < PATH_MAX && (Above->Stamp.Device != 0 || Above->Stamp.Inode != 0)) {
        Start.Base = Held ? Held->Fd : AT_FDCWD;
        Start.From = Dir.c_str() + Skip;
        Start.Parent = Above;
        return true;
    }
    Start.Base = Above->DirFd();
    Start.From = Dir.c_str() + Above->Dir.size();
    Start.ReachedAgain = true;
    return Start.Base >= 0;
}

// Hands to the helpers of a walk that begins to read ahead below Here the subdirectories it has
// still to enter in the directories above, whose listings it holds open: where the walk begins
// late (it was seen waiting on its file system only once under way) they are read ahead too, not
// each by the walk itself when it gets there. The outermost first: what the helpers are given
// later comes first in their order, as it does in the walk's.
void ReadAheadAbove(TThreadState* T, const TFindState* Here) {
    std::lock_guard G(T->OpenDirs->Lock);
    for (TFindState* S : T->OpenDirs->States) {
        if (S == Here || S->Node || S->Released || S->Fd < 0 || S->Current == NoEntry || !S->Listing.Complete() ||
            (S->Excluded & (faDirectory | faSysFile)) != faSysFile)
            continue;
        S->ReadAheadOfWalk(T->Walk, T->AnyFileMask ? &*T->AnyFileMask : nullptr, S->Current);
    }
}

// Opens Dir for a new enumeration of the entries that match Pattern and carry none of the Excluded
// bits, or takes the one kept from the last, into State.
int Open(TThreadState* T, const std::string& Dir, bool NoFollow, bool Relist, std::string_view Pattern, int32_t Excluded,
         std::unique_ptr<TFindState>& State) {
    // A relative directory below an open enumeration is opened relative to that one, like an
    // absolute one: it names what it named when the walk began even if the working directory
    // changes meanwhile.
    if (!T || Dir.back() != PathDelim) {
        State = std::make_unique<TFindState>();
        if (Dir.back() == PathDelim) State->Dir = Dir;  // named in reports; no thread list to be on
        State->Fd = OpenDirAt(AT_FDCWD, Dir.c_str(), NoFollow);
        return State->Fd < 0 ? errno : 0;
    }
    HeedGiveBack(T);
    std::lock_guard G(T->OpenDirs->Lock);
    TFindState* Above = T->OpenDirs->Above(Dir);
    const char* Rest = Dir.c_str() + (Above ? Above->Dir.size() : 0);  // below Above
    TStart Start;
    if (!Reach(*T->OpenDirs, Above, Dir, Start)) return errno;  // the directory above is gone, and this one with it

    TNodeRef KeptNode;  // the node of a kept listing that turned out stale: the directory's all the same
    if (T->Kept && T->Kept->Dir == Dir) {
        std::unique_ptr<TFindState> Kept = std::move(T->Kept);
        // A listing cut down to what one request looks at serves only that request, and only as
        // the relisting it was kept for.
        const bool Serves = !Kept->CutTo || (Relist && Kept->CutTo->Excluded == Excluded && Kept->CutTo->Mask == TMaskMatcher(Pattern));
        struct stat St;
        const bool Fresh = Serves && !Relist && StatDirAt(Start.Base, Start.From, &St, NoFollow) == 0 && Kept->Stamp.Same(St);
        if (Serves && (Relist || Fresh)) {
            State = std::move(Kept);
            State->Pos = 0;
            State->StatPos = 0;
            State->ChildPos = 0;
            State->Current = NoEntry;
            State->ListReported = State->StatReported = false;  // each enumeration tells its own
            if (Fresh) State->Self = St;
            State->SelfFresh = Fresh;  // else "." gets a stat of its own, as any entry
            return 0;
        }
        KeptNode = std::move(Kept->Node);
    }
    if (Above)
        if (const int Known = KnownNotADirectory(*Above, Rest, NoFollow); Known >= 0) return Known;
    State = std::make_unique<TFindState>();
    State->Dir = Dir;
    TPreparedDir Prepared;
    // In a walk, the directory above holds this one's node: a helper may have read it already.
    if (Above) State->Node = Above->TakeChildNode(Rest);
    if (!State->Node) State->Node = std::move(KeptNode);
    std::chrono::nanoseconds Waited;
    const bool Took = TakePrepared(State->Node, Prepared, T->Patience(), &Waited);
    NoteTakeWait(Waited);
    if (Took) {
        // The helper's directory is this one, as it was before the helper read it: one stat
        // tells, and saves opening it again. A walk that waits on its file system takes it as the
        // helper found it: that stat would cost it a round trip for every directory.
        struct stat St;
        if (Prepared.Fd && T->Trusts()) {
            State->Stamp = Prepared.Stamp;
            State->TakeFrom(Prepared);
            return 0;
        }
        // Below a directory the walk holds, the helper opened this one by its name there, not
        // following a link, and the stamp vouches only where the file system moves a directory's
        // change time on whatever befalls it: an entry added or removed, the directory renamed,
        // removed or replaced by another of its name. So a stat of the helper's own descriptor
        // tells what a stat of the path would, without looking the name up again. Reached by a
        // longer path (the directory above was let go of), only the path tells it still leads here.
        const bool Checked = Prepared.Fd && (Start.Parent ? StatDirAt(Start.Base, Start.From, &St, NoFollow)
                                                          : StatOpen(Prepared.Fd->Get(), &St)) == 0;
        if (Checked && Prepared.Stamp.Same(St)) {
            State->Stamp = Prepared.Stamp;
            State->Self = St;
            State->SelfFresh = true;
            State->TakeFrom(Prepared);
            return 0;
        }
    }
    // An open that fails for want of descriptors is the walk's own limit, not the tree's, so it
    // makes room (what the helpers hold first, then the oldest directories this thread has
    // open, reached again later) and tries again, rather than losing the directory.
    // Once Above had to be reached again for this open (the path from further up too long for
    // the kernel), letting go of it makes no room: it would only be reached again. Where nothing
    // else can be let go of, this directory cannot be opened at this limit.
    TWaitForRoom Wait;
    int Error = 0;
    bool KeepAbove = Start.ReachedAgain;
    const auto Began = std::chrono::steady_clock::now();
    while ((State->Fd = OpenDirAt(Start.Base, Start.From, NoFollow)) < 0) {
        Error = errno;
        if (!OutOfDescriptors(Error) || !MakeRoom(T, Wait, KeepAbove ? Above : nullptr)) break;
        if (!Reach(*T->OpenDirs, Above, Dir, Start)) {  // what was let go of, Above may be
            Error = errno;
            break;
        }
        KeepAbove = KeepAbove || Start.ReachedAgain;
    }
    if (State->Fd >= 0) NoteOpened();
    // Only an open of one name below a directory held says how the file system answers: one by
    // a longer path (reaching a directory let go of) takes longer on any file system.
    if (!Wait.Waiting() && !Start.Parent && std::strchr(Start.From, PathDelim) == std::strrchr(Start.From, PathDelim) &&
        (!std::strchr(Start.From, PathDelim) || std::strchr(Start.From, PathDelim)[1] == 0))
        NoteCall(Began);
    if (State->Fd >= 0 && Start.Parent && !InDirectory(State->Fd, Start.Parent->Stamp)) {
        // The path no longer leads through the directory the walk listed: that one is gone from
        // there, and what it held with it.
        ::close(State->Fd);
        State->Fd = -1;
        Error = ENOENT;
    }
    if (State->Fd < 0) {
        // A plain file by the listing just read is no directory that could not be read, even
        // where the open fails for another reason (no permission to search the one above).
        if (Error != ENOENT && Above && ListedAsNotADirectory(*Above, Rest)) return ENOTDIR;
        return Error;
    }
    // What a helper prepared and that was not checked above (it kept no descriptor) is taken, by a walk that checks, only where a stat of this very opening shows the directory as
    // the helper found it. The stat that gave the walk the directory's identity in the listing
    // above is as old as the helper's own, or older (a helper made it, before the events that
    // came since), so it cannot tell that the directory changed meanwhile.
    const bool Unchecked = Took && !Prepared.Fd && !T->Trusts();
    if (const struct stat* Listed = Above && NoFollow && !Unchecked ? Above->LastDirStat(Rest) : nullptr) {
        // A walk entering what it just listed: the stat that gave the walk this directory's
        // identity serves as its stamp (never settled: it vouches for no listing kept on).
        State->Stamp = TDirStamp{Listed->st_dev, Listed->st_ino, Listed->st_mtim, Listed->st_ctim, false};
        State->Self = *Listed;
        State->SelfFresh = false;
        State->SelfKnown = true;
        if (T->Trusts() && Prepared.Stamp.SameDirectory(*Listed)) {  // read, not kept open
            Prepared.Fd.reset();
            State->TakeFrom(Prepared);
        }
        return 0;
    }
    State->SelfFresh = State->SelfKnown = TDirStamp::Of(State->Fd, State->Stamp, State->Self);
    if (State->SelfFresh && (Prepared.Stamp.Same(State->Self) || (T->Trusts() && Prepared.Stamp.SameDirectory(State->Self)))) {  // read, not kept open
        Prepared.Fd.reset();
        State->TakeFrom(Prepared);
    }
    return 0;
}

}  // namespace

void TFindState::Gather(size_t End) {
    if (Listing.FromStart()) {  // the first records forgotten: gathering starts with them, or never
        const TThreadState* T = OpenedOn ? ThisThread() : nullptr;
        if (!T || !T->WalkDirs || (T->WalkDirs->Mask == Mask && T->WalkDirs->Excluded == Excluded) || FromHelper ||
            !ChildNodes.empty())
            return;
        Gathered = std::make_unique<TGathered>(TGathered{*T->WalkDirs, {}});
    }
    if (!Gathered) return;
    for (size_t P = 0; P < End; P += Listing.At(P)->d_reclen) {
        const dirent64* D = Listing.At(P);
        if (!Gathered->Filter.Passes(D)) continue;
        const char* Record = reinterpret_cast<const char*>(D);
        Gathered->Records.insert(Gathered->Records.end(), Record, Record + D->d_reclen);
    }
    // Beyond that, the request reads the directory again as it would a listing not kept.
    if (Gathered->Records.size() > ListingKeepLimit) Gathered.reset();
}

bool TFindState::CutToGathered() {
    if (!Gathered || Listing.FromStart() || !Listing.Finished() || Listing.ReadError() != 0 || Pos < Listing.Size()) return false;
    Gather(Listing.Size());
    if (!Gathered) return false;
    auto Records = std::make_unique_for_overwrite<char[]>(Gathered->Records.size());
    std::copy(Gathered->Records.begin(), Gathered->Records.end(), Records.get());
    Listing.Adopt(std::move(Records), Gathered->Records.size());
    CutTo = std::move(Gathered->Filter);
    MatchMask.reset();  // offsets in the listing as it was
    WalkMask.reset();
    Index = nullptr;
    Gathered.reset();
    // What was planned by offset in the listing as it was means nothing in this one.
    Batches.clear();
    BatchPos = InBatch = 0;
    BatchFinished = false;
    PlannedUpTo = Listing.Size();
    Stats.clear();
    StatPos = 0;
    Current = LastDirAt = NoEntry;
    return true;
}

bool TFindState::ReleaseDescriptor() {
    if (Released || Fd < 0 || !OpenedOn) return false;
    while (ReadListing()) {
    }
    // The stats queued for the helpers hold the descriptor too: this thread makes them itself,
    // by path, as it does every stat once the descriptor is let go of.
    TakeBackStats(Batches);
    Batches.clear();
    BatchPos = InBatch = 0;
    BatchFinished = false;
    PlannedUpTo = Listing.Size();
    if (SharedFd)
        SharedFd.reset();  // closed once the helpers still using it are done
    else
        ::close(Fd);
    Fd = -1;
    Released = true;
    return true;
}

int TFindState::DirFd() {
    if (!Released) return Fd;
    if (Stamp.Device == 0 && Stamp.Inode == 0) {
        errno = ENOENT;  // no way back to it that could be checked
        return -1;
    }
    if (!OpenedOn) {  // moved to another thread: by its whole path, no directory above known there
        Fd = ReopenDirectory(AT_FDCWD, Dir, Stamp.Device, Stamp.Inode);
        if (Fd >= 0) Released = false;
        return Fd;
    }
    std::lock_guard G(OpenedOn->Lock);
    TThreadState* T = ThisThread();
    TWaitForRoom Wait;
    for (;;) {
        // From the nearest directory above that is still held, else from where the walk began; a
        // directory moved meanwhile is no longer there, and is not taken for another.
        TFindState* Held = OpenedOn->Above(Dir, /*Held=*/true);
        std::string_view Path(Dir);
        Path.remove_prefix(Held ? Held->Dir.size() : 0);
        const int NewFd = ReopenDirectory(Held ? Held->Fd : AT_FDCWD, Path, Stamp.Device, Stamp.Inode);
        if (NewFd >= 0) {
            NoteOpened();
            Fd = NewFd;
            Released = false;
            return Fd;
        }
        const int Error = errno;
        if (!OutOfDescriptors(Error) || !MakeRoom(T, Wait)) {
            errno = Error;
            return -1;
        }
    }
}

int TFindState::StatEntry(const char* Name, struct stat* St, int Flags) {
    if (!Released) return ::fstatat(Fd, Name, St, Flags);
    if (OpenedOn) {
        // By path from further up, which costs no descriptor, as long as the path still leads to
        // this directory.
        std::lock_guard G(OpenedOn->Lock);
        const TFindState* Held = OpenedOn->Above(Dir, /*Held=*/true);
        const int At = Held ? Held->Fd : AT_FDCWD;
        thread_local std::string Path;
        Path.assign(Dir, Held ? Held->Dir.size() : 0);
        if (Path.size() + std::strlen(Name) < PATH_MAX) {
            struct stat Here;
            if (::fstatat(At, Path.c_str(), &Here, 0) != 0 || !Stamp.SameDirectory(Here)) {
                errno = ENOENT;  // moved away, and its entries with it
                return -1;
            }
            Path.append(Name);
            return ::fstatat(At, Path.c_str(), St, Flags);
        }
    }
    const int At = DirFd();
    return At < 0 ? -1 : ::fstatat(At, Name, St, Flags);
}

TFindState::~TFindState() {
    if (OpenedOn) OpenedOn->Remove(this);
    TakeBackStats(Batches);  // so that nothing queued for nobody holds the descriptor open
    if (FromHelper || Node || !ChildNodes.empty()) {
        // What came from the helpers, and the nodes that may hold their work, go back to the
        // helpers to release; what this thread read itself it keeps for its next listing.
        TPreparedDir Done;
        if (FromHelper) {
            Done.Listing = std::move(Listing);
            Done.Stats = std::move(Stats);
            Done.Matching = std::move(Matching);
            Done.Walked = std::move(Walked);
        }
        Done.Children = std::move(ChildNodes);
        Done.Fd = std::move(SharedFd);
        if (!Done.Fd && Fd >= 0) Done.Fd = std::make_shared<const TOwnedFd>(Fd);
        Retire(std::move(Done), std::move(Node));
    } else if (!SharedFd && Fd >= 0) {
        ::close(Fd);
    }
}

TSearchRec::TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&& Other) noexcept {
    if (this != &Other) {
        FindClose(*this);
        Time = Other.Time;
        Size = Other.Size;
        Attr = Other.Attr;
        Name = std::move(Other.Name);
        Device = Other.Device;
        Inode = Other.Inode;
        FileSize = Other.FileSize;
        WriteTimeNs = Other.WriteTimeNs;
        Mode = Other.Mode;
        FindHandle = std::move(Other.FindHandle);
    }
    return *this;
}
TSearchRec::~TSearchRec() { FindClose(*this); }

int FindFirst(const std::string& Path, int32_t Attr, TSearchRec& F) {
    FindClose(F);
    if (FindCancelled()) return ECANCELED;
    // The time zone is read before any walk holds descriptors: where a walk's hold the last one,
    // reading it at the first time stamp would fail, and every time would come out in UTC.
    static const bool ZoneRead = (::tzset(), true);
    (void)ZoneRead;
    const size_t Slash = Path.rfind(PathDelim);
    if (Slash + 1 == Path.size()) return ENOENT;  // no pattern: nothing can match
    // The directory part, in this thread's buffer (a walk makes two of these calls a directory):
    // only Open reads it, and it runs none of the caller's code.
    thread_local std::string DirPart;
    if (Slash == std::string::npos)
        DirPart.assign(".");
    else
        DirPart.assign(Path, 0, Slash + 1);
    const std::string& Dir = DirPart;

    TThreadState* T = ThisThread();
    const TInFindCall InCall(T);
    std::unique_ptr<TFindState> State;
    const std::string_view Pattern = Slash == std::string::npos ? std::string_view(Path) : std::string_view(Path).substr(Slash + 1);
    const int32_t Excluded = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    if (const int R = Open(T, Dir, (Attr & faNoFollow) != 0, (Attr & faRelist) != 0, Pattern, Excluded, State); R != 0) {
        if (FindCancelled()) return ECANCELED;  // a wait for descriptors it cut short is no failure
        // A name that is gone, or that is no directory, is no failure to read one.
        if (R != ENOENT && R != ENOTDIR)
            ReportFindError(TFindError{ReportedName(Dir), R, TFindFailure::Open});
        return R;
    }
    State->Mask = TMaskMatcher(Pattern);
    State->Excluded = Excluded;
    State->NamesOnly = (Attr & faNamesOnly) != 0;
    State->UseIndex();
    if (T && State->Excluded == 0 && !(T->AnyFileMask && *T->AnyFileMask == State->Mask)) {
        T->AnyFileMask = State->Mask;
        ReadAheadStats(T->Walk, State->Mask);
    }
    if (T && !State->Dir.empty()) {
        State->OpenedOn = T->OpenDirs;
        T->OpenDirs->Add(State.get());
    }
    // A request for directories, rather than for everything, is a walk looking for where to go next.
    const bool WalkDirs = T && !State->Dir.empty() && (State->Excluded & (faDirectory | faSysFile)) == faSysFile;
    if (WalkDirs && !(T->WalkDirs && T->WalkDirs->Mask == State->Mask && T->WalkDirs->Excluded == State->Excluded))
        T->WalkDirs = TEntryFilter{State->Mask, State->Excluded};
    // The helpers queued what lies below a directory they read themselves.
    if (WalkDirs && !State->FromHelper) {
        // Where the cores give no helpers, they are there for a walk that waits on its file
        // system; the listing read first tells.
        if (!ReadAheadAvailable() && !T->Walk) State->ReadWhole();
        if (ReadAheadAvailable() || T->Waits()) {
            if (!T->Walk && (!T->AskedForHelpers || (T->Waits() && !T->AskedWaiting))) {
                T->AskedForHelpers = true;
                T->AskedWaiting = T->Waits();
                T->Walk = BeginWalk(T->Waits() ? T->Calls.Typical() : std::chrono::nanoseconds(0));
                T->SeenWaiting = T->Walk && T->Waits();
                T->Trusting = T->SeenWaiting || (T->Walk && !CallersMayChangeTrees());
                if (T->Trusting) TrustPrepared(T->Walk, T->SeenWaiting ? T->Calls.Typical() : std::chrono::nanoseconds(0));
                ReadAheadAbove(T, State.get());
            }
            State->ReadAheadOfWalk(T->Walk, T->AnyFileMask ? &*T->AnyFileMask : nullptr);
        }
    }
    F.FindHandle = std::move(State);
    const int R = F.FindHandle->Advance(F);
    F.FindHandle->SelfFresh = false;  // later entries get stats of their own time
    return FindCancelled() ? ECANCELED : R;
}

void SetCallersChangeTrees(bool MayChange) { CallersChangeTrees.store(MayChange, std::memory_order_relaxed); }

int FindNext(TSearchRec& F) {
    if (!F.FindHandle) return EBADF;
    if (FindCancelled()) return ECANCELED;
    TFindState& S = *F.FindHandle;
    if (S.OpenedOn) {
        const TThreadState* T = ThisThread();
        if (!T || S.OpenedOn != T->OpenDirs) {  // moved to another thread: off the list it was on
            S.OpenedOn->Remove(&S);
            S.OpenedOn.reset();
        }
    }
    const int R = S.Advance(F);
    return FindCancelled() ? ECANCELED : R;
}

void FindClose(TSearchRec& F) {
    if (!F.FindHandle) return;
    TFindState& S = *F.FindHandle;
    TThreadState* T = ThisThread();
    const TInFindCall InCall(T);  // until the descriptor is closed
    if (S.OpenedOn) {
        const bool Outermost = S.OpenedOn->Remove(&S);
        const bool SameThread = T && S.OpenedOn == T->OpenDirs;
        S.OpenedOn.reset();
        if (SameThread && Outermost) {
            // The walk is over: hold no directory open after it (one could not be unmounted).
            T->Kept.reset();
            F.FindHandle.reset();
            EndWalk(std::exchange(T->Walk, 0));
            T->Trusting = T->SeenWaiting = false;
            T->AskedForHelpers = T->AskedWaiting = false;
            T->WalkDirs.reset();
            return;
        } else if (SameThread) {
            S.CutToGathered();  // a listing too big to keep keeps what its relisting looks at
            if (S.WorthKeeping()) {
                T->Kept = std::move(F.FindHandle);  // the one kept before is closed here
                return;
            }
        }
    }
    F.FindHandle.reset();
}

}  // namespace SysUtils
