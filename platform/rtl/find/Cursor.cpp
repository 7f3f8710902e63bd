#include "platform/rtl/find/Cursor.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/rtl/find/DescriptorBudget.h"
#include "platform/rtl/find/ReachAgain.h"
#include "platform/rtl/find/ThreadState.h"

namespace SysUtils {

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
