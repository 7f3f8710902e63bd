#pragma once
// The enumeration of one directory, as FindFirst and FindNext drive it (the cursor behind a
// TSearchRec): its listing, where it stands in it, the stats it takes or a helper made, and what
// it shares with the walk around it on its thread. Internal to the enumeration.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindErrors.h"
#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/Wildcard.h"
#include "platform/rtl/find/ChildNodes.h"
#include "platform/rtl/find/Entries.h"
#include "platform/rtl/find/FileSystemKinds.h"
#include "platform/rtl/find/GatheredRecords.h"
#include "platform/rtl/find/Listing.h"
#include "platform/rtl/find/NoteCall.h"
#include "platform/rtl/find/PreparedIndex.h"
#include "platform/rtl/find/RangedListing.h"
#include "platform/rtl/find/StatPlan.h"
#include "platform/rtl/find/ThreadContext.h"

namespace SysUtils {

inline constexpr size_t ListingPiece = 256 * 1024;  // records read at a time from a big directory whose stats go ahead

struct TOpenDirs;

struct TFindState {
    int Fd = -1;
    std::string Dir;                      // the directory as asked for, ending in '/'; empty for "."
    std::shared_ptr<TOpenDirs> OpenedOn;  // the thread list this enumeration is on, while it is
    TMaskMatcher Mask;
    int32_t Excluded = 0;  // the inclusion bits the request lacks: entries carrying any are skipped
    bool NamesOnly = false;  // the request had faNamesOnly
    // A listing too big to keep whole gathers what the walk's next request for its subdirectories
    // looks at, so that request is served from them rather than by reading it all again.
    std::unique_ptr<TGatheredRecords> Gathered;  // null: no such walk, or they outgrew the limit as well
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
    TChildNodes Children;      // its subdirectories' nodes, by offset
    TStatPlan Plan;                      // the entries of the last records read that helpers stat ahead
    bool ByPieces = false;               // a big directory read a piece at a time, its stats ahead
    std::unique_ptr<TRangedListing> Ranged;  // a big directory listed by hash, read in ranges; null: read as any other
    bool RangesWeighed = false;  // whether the listing was considered for ranges
    TPreparedIndex Prepared;  // what a helper prepared beside the listing: its stats, the records the walk's masks match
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
            const TRangedRead R = Ranged->Read(Listing, Fd, SharedFd, MaxBytes, InPlace, OpenedOn != nullptr);
            if (R == TRangedRead::Records) return true;
            if (R == TRangedRead::Abandoned) Ranged.reset();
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
        Ranged = std::make_unique<TRangedListing>(Self.st_size);
        if (!SharedFd) SharedFd = std::make_shared<const TOwnedFd>(Fd);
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
        Prepared.Unuse();
        if (FromHelper && Pos == 0 && Listing.Complete()) Prepared.Use(Mask, Listing);
    }

    // The next raw entry of the directory, or null at its end (or on a read error).
    const dirent64* NextRaw() {
        if (Prepared.Indexing()) {
            if (const size_t At = Prepared.Next(); At != NoEntry) {
                const dirent64* D = Listing.At(At);
                Pos = At + D->d_reclen;
                return D;
            }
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
                const bool Known = !Prepared.StatAt(At) && PreparedIdentity(Children.At(At), Device, Inode, Waited, WalkPatience());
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
            } else if (const TEntryStat* E = Prepared.StatAt(Pos - D->d_reclen); E || (E = AheadStat(Pos - D->d_reclen))) {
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

    // Whether Advance will stat the entry D (a match it returns unless the stat says otherwise).
    bool WillStat(const dirent64* D) const {
        return TEntryFilter::Passes(D, Mask, Excluded) && !(SelfFresh && D->d_name[0] == '.' && D->d_name[1] == 0);
    }

    // Hands the entries of the records from From on that will be stat'ed to the helpers, in
    // batches, when there are enough of them to be worth it (a big directory's): a window of them
    // ahead of this thread, moved on as it goes.
    void PlanStats(size_t From) {
        Plan.Clear(Listing.Size());
        const auto Will = [this](const dirent64* D) { return WillStat(D); };
        if (!MayStatAhead() || !TStatPlan::Worth(Listing, From, Will)) return;
        if (!SharedFd) SharedFd = std::make_shared<const TOwnedFd>(Fd);
        Plan.Start(Listing, From, SharedFd, Will);
    }

    // Whether helpers may stat this enumeration's entries ahead of it.
    bool MayStatAhead() const { return !NamesOnly && !FromHelper && !Released && ReadAheadAvailable(); }

    // The stat of the entry whose record is at Offset, from the batches, if it is in one.
    const TEntryStat* AheadStat(size_t Offset) {
        const auto Will = [this](const dirent64* D) { return WillStat(D); };
        // While a helper stats it, this thread reads on in a big directory: on a cold disk the
        // records to come are then on their way while the helpers' stats wait too.
        const auto ReadOn = [this](const TStatBatch& B) {
            if (ByPieces && StatsUnderWay(B) && !Listing.Finished()) ReadListing(ListingPiece, /*InPlace=*/true);
        };
        return Plan.At(Offset, Listing, SharedFd, Will, ReadOn, OpenedOn != nullptr);
    }

    // Serves this enumeration from a directory a helper prepared (checked by the caller).
    void TakeFrom(TPreparedDir& P) {
        if (P.Fd) {
            SharedFd = std::move(P.Fd);
            Fd = SharedFd->Get();
        }
        Listing = std::move(P.Listing);
        Prepared.Take(P);
        Children.Nodes = std::move(P.Children);
        Children.Pos = 0;
        FromHelper = true;
        if (!Children.Nodes.empty()) __builtin_prefetch(Children.Nodes.data());  // on its way, as in Prepared.Take
    }

    // Whether the walk this enumeration is part of takes what the helpers prepared as it is, and
    // how long it waits for them (see TakePrepared).
    bool TrustsHelpers() const;
    std::chrono::nanoseconds WalkPatience() const;

    // The node of the subdirectory Rest ("name/") that this enumeration returned last, handed to
    // the enumeration of that subdirectory. Subdirectories are entered in listing order.
    TNodeRef TakeChildNode(std::string_view Rest) { return Current == NoEntry ? nullptr : Children.Take(Current, Rest); }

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
        std::vector<TReadAheadChild> Wanted;
        for (size_t P = 0; P < Listing.Size();) {
            const dirent64* D = Listing.At(P);
            const size_t Offset = P;
            P += D->d_reclen;
            if (After != NoEntry && Offset <= After) continue;
            const char* Name = D->d_name;
            // A link is never entered; a type the listing leaves open may be a directory.
            if (D->d_type != DT_DIR && D->d_type != DT_UNKNOWN) continue;
            if (IsDotOrDotDot(Name) || (Name[0] == '.' && (Excluded & faHidden)) || !Mask.Matches(NameOf(D))) continue;
            Wanted.push_back(TReadAheadChild{Name, Offset, D->d_ino});
        }
        // The helpers open the subdirectories relative to this one: no path resolved from the root
        // (or from a working directory that may have moved).
        if (!SharedFd) SharedFd = std::make_shared<const TOwnedFd>(Fd);
        ReadAhead(Walk, Node, Dir, SharedFd, Stamp.Device, Stamp.Inode, Wanted, Mask, Excluded, AlsoStats, Children.Nodes);
        Children.Pos = 0;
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

}  // namespace SysUtils
