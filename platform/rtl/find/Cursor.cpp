#include "platform/rtl/find/Cursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/rtl/FindErrors.h"
#include "platform/rtl/find/DescriptorBudget.h"
#include "platform/rtl/find/GiveBack.h"
#include "platform/rtl/find/FileSystemKinds.h"
#include "platform/rtl/find/NoteCall.h"
#include "platform/rtl/find/ReachAgain.h"
#include "platform/rtl/find/ThreadContext.h"
#include "platform/rtl/find/ThreadState.h"

namespace SysUtils {

bool TFindState::ReadListing(size_t MaxBytes, bool InPlace) {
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

void TFindState::ShareFd() {
    if (!SharedFd) SharedFd = std::make_shared<const TOwnedFd>(Fd);
}

bool TFindState::NoteListEnd() {
    if (Listing.ReadError() != 0 && !ListReported) {
        ListReported = true;
        ReportFindError(TFindError{ReportedDir(), Listing.ReadError(), TFindFailure::List});
    }
    return false;
}

void TFindState::WeighRanges() {
    RangesWeighed = true;
    if (Listing.Size() != 0 || Listing.Finished() || !MayStatAhead() || !SelfKnown || Fd < 0 ||
        Self.st_size < static_cast<off_t>(4 * ListingPiece) || !ListsByHash(Fd))
        return;
    Ranged = std::make_unique<TRangedListing>(Self.st_size);
    ShareFd();
}

void TFindState::NoteStatFailure(int Error) {
    if (StatReported) return;
    StatReported = true;
    ReportFindError(TFindError{ReportedDir(), Error, TFindFailure::Stat});
}

void TFindState::UseIndex() {
    Prepared.Unuse();
    if (FromHelper && Pos == 0 && Listing.Complete()) Prepared.Use(Mask, Listing);
}

const dirent64* TFindState::NextRaw() {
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

int TFindState::Advance(TSearchRec& F) {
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
        if (NamesOnly && D->d_type == DT_DIR && TrustsHelpers() && Fd >= 0 && Stamp.Inode != 0) {
            struct stat St {};
            if (PreparedDirIdentity(D, St)) return Found(F, D, faDirectory | (Hidden ? faHidden : 0), &St);
        }

        struct stat St;
        int32_t Link = 0;
        const int StatError = StatOf(D, St, Link);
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

bool TFindState::PreparedDirIdentity(const dirent64* D, struct stat& St) {
    const size_t At = Pos - D->d_reclen;
    dev_t Device;
    ino_t Inode;
    std::chrono::nanoseconds Waited{};
    // Where a helper stat'ed it all the same, that stat serves instead (see StatOf).
    const bool Known = !Prepared.StatAt(At) && PreparedIdentity(Children.At(At), Device, Inode, Waited, WalkPatience());
    NoteTakeWait(Waited);
    if (!Known) return false;
    St.st_dev = Device;
    St.st_ino = Inode;
    St.st_mode = S_IFDIR;
    return true;
}

int TFindState::StatOf(const dirent64* D, struct stat& St, int32_t& Link) {
    const char* Name = D->d_name;
    if (SelfFresh && Name[0] == '.' && Name[1] == 0) {
        St = Self;
        return 0;
    }
    const size_t At = Pos - D->d_reclen;
    if (const TEntryStat* E = Prepared.StatAt(At); E || (E = AheadStat(At))) {
        if (!E->Found) return E->Error;
        St = E->St;
        if (E->Link) Link = faSymLink;
        return 0;
    }
    bool IsLink;
    const int Error = StatFollowingLinks([this](const char* N, struct stat* S, int Flags) { return StatEntry(N, S, Flags); }, Name, St, IsLink);
    if (Error == 0 && IsLink) Link = faSymLink;
    return Error;
}

const struct stat* TFindState::LastDirStat(std::string_view Rest) const {
    if (LastDirAt == NoEntry || LastDirAt != Current) return nullptr;
    const char* Name = Listing.At(LastDirAt)->d_name;
    if (Rest.size() < 2 || Rest.back() != PathDelim || Rest.substr(0, Rest.size() - 1) != Name) return nullptr;
    return &LastDir;
}

int TFindState::Found(TSearchRec& F, const dirent64* D, int32_t A, const struct stat* St) {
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

void TFindState::PlanStats(size_t From) {
    Plan.Clear(Listing.Size());
    const auto Will = [this](const dirent64* D) { return WillStat(D); };
    if (!MayStatAhead() || !TStatPlan::Worth(Listing, From, Will)) return;
    ShareFd();
    Plan.Start(Listing, From, SharedFd, Will);
}

const TEntryStat* TFindState::AheadStat(size_t Offset) {
    const auto Will = [this](const dirent64* D) { return WillStat(D); };
    // While a helper stats it, this thread reads on in a big directory: on a cold disk the
    // records to come are then on their way while the helpers' stats wait too.
    const auto ReadOn = [this](const TStatBatch& B) {
        if (ByPieces && StatsUnderWay(B) && !Listing.Finished()) ReadListing(ListingPiece, /*InPlace=*/true);
    };
    return Plan.At(Offset, Listing, SharedFd, Will, ReadOn, OpenedOn != nullptr);
}

void TFindState::TakeFrom(TPreparedDir& P) {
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

bool TFindState::Unchanged() const {
    struct stat St;
    return Stamp.Settled && !Released && StatOpen(Fd, &St) == 0 && Stamp.Same(St);
}

void TFindState::ReadAheadOfWalk(TWalkId Walk, const TMaskMatcher* AlsoStats, size_t After) {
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
    ShareFd();
    ReadAhead(Walk, Node, Dir, SharedFd, Stamp.Device, Stamp.Inode, Wanted, Mask, Excluded, AlsoStats, Children.Nodes);
    Children.Pos = 0;
}

void TFindState::ReadWhole() {
    while (ReadListing() && Listing.Size() < ListingKeepLimit) {
    }
}

bool TFindState::TrustsHelpers() const {
    if (!OpenedOn) return false;
    const TThreadState* T = ThisThread();
    return T && T->OpenDirs == OpenedOn && T->Walk != 0 && T->Trusts();
}

std::chrono::nanoseconds TFindState::WalkPatience() const {
    const TThreadState* T = ThisThread();
    return T ? T->Patience() : std::chrono::nanoseconds(0);
}

void TFindState::Gather(size_t End) {
    if (Listing.FromStart()) {  // the first records forgotten: gathering starts with them, or never
        const TThreadState* T = OpenedOn ? ThisThread() : nullptr;
        if (!T || !T->WalkDirs || (T->WalkDirs->Mask == Mask && T->WalkDirs->Excluded == Excluded) || FromHelper ||
            !Children.Nodes.empty())
            return;
        Gathered = std::make_unique<TGatheredRecords>(*T->WalkDirs);
    }
    // Beyond the limit, the request reads the directory again as it would a listing not kept.
    if (Gathered && !Gathered->Add(Listing, End)) Gathered.reset();
}

bool TFindState::CutToGathered() {
    if (!Gathered || Listing.FromStart() || !Listing.Finished() || Listing.ReadError() != 0 || Pos < Listing.Size()) return false;
    Gather(Listing.Size());
    if (!Gathered) return false;
    CutTo = Gathered->MoveInto(Listing);
    Prepared.Forget();  // offsets in the listing as it was
    Gathered.reset();
    Plan.Clear(Listing.Size());  // what was planned by offset in the listing as it was means nothing in this one
    Current = LastDirAt = NoEntry;
    return true;
}

bool TFindState::ReleaseDescriptor() {
    if (Released || Fd < 0 || !OpenedOn) return false;
    while (ReadListing()) {
    }
    // The stats queued for the helpers hold the descriptor too: this thread makes them itself,
    // by path, as it does every stat once the descriptor is let go of.
    Plan.TakeBack(Listing.Size());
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
    TakeBackStats(Plan.Planned());  // so that nothing queued for nobody holds the descriptor open
    if (FromHelper || Node || !Children.Nodes.empty()) {
        // What came from the helpers, and the nodes that may hold their work, go back to the
        // helpers to release; what this thread read itself it keeps for its next listing.
        TPreparedDir Done;
        if (FromHelper) {
            Done.Listing = std::move(Listing);
            Prepared.GiveBack(Done);
        }
        Done.Children = std::move(Children.Nodes);
        Done.Fd = std::move(SharedFd);
        if (!Done.Fd && Fd >= 0) Done.Fd = std::make_shared<const TOwnedFd>(Fd);
        Retire(std::move(Done), std::move(Node));
    } else if (!SharedFd && Fd >= 0) {
        ::close(Fd);
    }
}

}  // namespace SysUtils
