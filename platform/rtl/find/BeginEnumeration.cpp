#include "platform/rtl/find/BeginEnumeration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/Wildcard.h"
#include "platform/rtl/find/DescriptorBudget.h"
#include "platform/rtl/find/GiveBack.h"
#include "platform/rtl/find/Entries.h"
#include "platform/rtl/find/NoteCall.h"
#include "platform/rtl/find/OpenDirectory.h"
#include "platform/rtl/find/ReachFrom.h"

namespace SysUtils {

namespace {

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

// Takes the listing T kept of Dir into State where it serves this request: a relisting it was
// kept for, or a fresh stat from Start shows the directory unchanged. Where it does not, the
// kept one is closed and its node, the directory's all the same, goes to StaleNode.
bool TakeKept(TThreadState* T, const std::string& Dir, const TStart& Start, bool NoFollow, bool Relist,
              std::string_view Pattern, int32_t Excluded, std::unique_ptr<TFindState>& State, TNodeRef& StaleNode) {
    if (!T->Kept || T->Kept->Dir != Dir) return false;
    std::unique_ptr<TFindState> Kept = std::move(T->Kept);
    // A listing cut down to what one request looks at serves only that request, and only as
    // the relisting it was kept for.
    const bool Serves = !Kept->CutTo || (Relist && Kept->CutTo->Excluded == Excluded && Kept->CutTo->Mask == TMaskMatcher(Pattern));
    struct stat St;
    const bool Fresh = Serves && !Relist && StatDirAt(Start.Base, Start.From, &St, NoFollow) == 0 && Kept->Stamp.Same(St);
    if (!Serves || !(Relist || Fresh)) {
        StaleNode = std::move(Kept->Node);
        return false;
    }
    State = std::move(Kept);
    State->Pos = 0;
    State->Prepared.Rewind();
    State->Children.Pos = 0;
    State->Current = NoEntry;
    State->ListReported = State->StatReported = false;  // each enumeration tells its own
    if (Fresh) State->Self = St;
    State->SelfFresh = Fresh;  // else "." gets a stat of its own, as any entry
    return true;
}

// Serves State from Prepared, a directory a helper read and kept open, where that is this one as
// it was before the helper read it.
bool TakeOpenPrepared(const TThreadState* T, const TStart& Start, bool NoFollow, TPreparedDir& Prepared, TFindState& State) {
    // One stat tells, and saves opening it again. A walk that waits on its file system takes it
    // as the helper found it: that stat would cost it a round trip for every directory.
    if (Prepared.Fd && T->Trusts()) {
        State.Stamp = Prepared.Stamp;
        State.TakeFrom(Prepared);
        return true;
    }
    // Below a directory the walk holds, the helper opened this one by its name there, not
    // following a link, and the stamp vouches only where the file system moves a directory's
    // change time on whatever befalls it: an entry added or removed, the directory renamed,
    // removed or replaced by another of its name. So a stat of the helper's own descriptor
    // tells what a stat of the path would, without looking the name up again. Reached by a
    // longer path (the directory above was let go of), only the path tells it still leads here.
    struct stat St;
    const bool Checked = Prepared.Fd && (Start.Parent ? StatDirAt(Start.Base, Start.From, &St, NoFollow)
                                                      : StatOpen(Prepared.Fd->Get(), &St)) == 0;
    if (!Checked || !Prepared.Stamp.Same(St)) return false;
    State.Stamp = Prepared.Stamp;
    State.Self = St;
    State.SelfFresh = true;
    State.TakeFrom(Prepared);
    return true;
}

// Opens Dir from Start into State.Fd; 0, or the errno of the open that failed (ENOENT also where
// the path no longer leads through the directory the walk listed).
int OpenAnew(TThreadState* T, TFindState* Above, const std::string& Dir, bool NoFollow, TStart& Start, TFindState& State) {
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
    while ((State.Fd = OpenDirAt(Start.Base, Start.From, NoFollow)) < 0) {
        Error = errno;
        if (!OutOfDescriptors(Error) || !MakeRoom(T, Wait, KeepAbove ? Above : nullptr)) break;
        if (!Reach(*T->OpenDirs, Above, Dir, Start)) {  // what was let go of, Above may be
            Error = errno;
            break;
        }
        KeepAbove = KeepAbove || Start.ReachedAgain;
    }
    if (State.Fd >= 0) NoteOpened();
    // Only an open of one name below a directory held says how the file system answers: one by
    // a longer path (reaching a directory let go of) takes longer on any file system.
    if (!Wait.Waiting() && !Start.Parent && std::strchr(Start.From, PathDelim) == std::strrchr(Start.From, PathDelim) &&
        (!std::strchr(Start.From, PathDelim) || std::strchr(Start.From, PathDelim)[1] == 0))
        NoteCall(Began);
    if (State.Fd >= 0 && Start.Parent && !InDirectory(State.Fd, Start.Parent->Stamp)) {
        // The path no longer leads through the directory the walk listed: that one is gone from
        // there, and what it held with it.
        ::close(State.Fd);
        State.Fd = -1;
        Error = ENOENT;
    }
    return State.Fd < 0 ? Error : 0;
}

// Stamps State, just opened, and serves it from what a helper read of it without keeping it open
// (Prepared) where that is the directory as it is now. Unchecked: Prepared is to be taken only
// where a stat of this very opening shows the directory as the helper found it.
void StampOpened(const TThreadState* T, const TFindState* Above, std::string_view Rest, bool NoFollow, bool Unchecked,
                 TPreparedDir& Prepared, TFindState& State) {
    // The stat that gave the walk the directory's identity in the listing above is as old as the
    // helper's own, or older (a helper made it, before the events that came since), so it cannot
    // tell that the directory changed meanwhile.
    if (const struct stat* Listed = Above && NoFollow && !Unchecked ? Above->LastDirStat(Rest) : nullptr) {
        // A walk entering what it just listed: the stat that gave the walk this directory's
        // identity serves as its stamp (never settled: it vouches for no listing kept on).
        State.Stamp = TDirStamp{Listed->st_dev, Listed->st_ino, Listed->st_mtim, Listed->st_ctim, false};
        State.Self = *Listed;
        State.SelfFresh = false;
        State.SelfKnown = true;
        if (T->Trusts() && Prepared.Stamp.SameDirectory(*Listed)) {  // read, not kept open
            Prepared.Fd.reset();
            State.TakeFrom(Prepared);
        }
        return;
    }
    State.SelfFresh = State.SelfKnown = TDirStamp::Of(State.Fd, State.Stamp, State.Self);
    if (State.SelfFresh && (Prepared.Stamp.Same(State.Self) || (T->Trusts() && Prepared.Stamp.SameDirectory(State.Self)))) {  // read, not kept open
        Prepared.Fd.reset();
        State.TakeFrom(Prepared);
    }
}

}  // namespace

int BeginEnumeration(TThreadState* T, const std::string& Dir, bool NoFollow, bool Relist, std::string_view Pattern,
                     int32_t Excluded, std::unique_ptr<TFindState>& State) {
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
    if (TakeKept(T, Dir, Start, NoFollow, Relist, Pattern, Excluded, State, KeptNode)) return 0;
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
    if (Took && TakeOpenPrepared(T, Start, NoFollow, Prepared, *State)) return 0;
    if (const int Error = OpenAnew(T, Above, Dir, NoFollow, Start, *State); Error != 0) {
        // A plain file by the listing just read is no directory that could not be read, even
        // where the open fails for another reason (no permission to search the one above).
        if (Error != ENOENT && Above && ListedAsNotADirectory(*Above, Rest)) return ENOTDIR;
        return Error;
    }
    // What a helper prepared and that was not checked above (it kept no descriptor) is taken, by
    // a walk that checks, only where a stat of this very opening shows the directory as the
    // helper found it.
    StampOpened(T, Above, Rest, NoFollow, /*Unchecked=*/Took && !Prepared.Fd && !T->Trusts(), Prepared, *State);
    return 0;
}

}  // namespace SysUtils
