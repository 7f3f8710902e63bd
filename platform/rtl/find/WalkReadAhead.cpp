#include "platform/rtl/find/WalkReadAhead.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "platform/rtl/FindReadAhead.h"

namespace SysUtils {

namespace {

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

// Asks for helpers for the walk under way on T, which has none: once, and again only where it
// was not seen waiting on its file system then but is now.
void AskForHelpers(TThreadState* T, const TFindState* Here) {
    if (T->Walk || (T->AskedForHelpers && !(T->Waits() && !T->AskedWaiting))) return;
    T->AskedForHelpers = true;
    T->AskedWaiting = T->Waits();
    T->Walk = BeginWalk(T->Waits() ? T->Calls.Typical() : std::chrono::nanoseconds(0));
    T->SeenWaiting = T->Walk && T->Waits();
    T->Trusting = T->SeenWaiting || (T->Walk && !CallersMayChangeTrees());
    if (T->Trusting) TrustPrepared(T->Walk, T->SeenWaiting ? T->Calls.Typical() : std::chrono::nanoseconds(0));
    ReadAheadAbove(T, Here);
}

}  // namespace

void NoteAnyFileMask(TThreadState& T, const TFindState& State) {
    if (State.Excluded != 0 || (T.AnyFileMask && *T.AnyFileMask == State.Mask)) return;
    T.AnyFileMask = State.Mask;
    ReadAheadStats(T.Walk, State.Mask);
}

void ReadAheadForWalk(TThreadState& T, TFindState& State) {
    // A request for directories, rather than for everything, is a walk looking for where to go next.
    if (State.Dir.empty() || (State.Excluded & (faDirectory | faSysFile)) != faSysFile) return;
    if (!(T.WalkDirs && T.WalkDirs->Mask == State.Mask && T.WalkDirs->Excluded == State.Excluded))
        T.WalkDirs = TEntryFilter{State.Mask, State.Excluded};
    if (State.FromHelper) return;  // the helpers queued what lies below a directory they read themselves
    // Where the cores give no helpers, they are there for a walk that waits on its file system;
    // the listing read first tells.
    if (!ReadAheadAvailable() && !T.Walk) State.ReadWhole();
    if (!ReadAheadAvailable() && !T.Waits()) return;
    AskForHelpers(&T, &State);
    State.ReadAheadOfWalk(T.Walk, T.AnyFileMask ? &*T.AnyFileMask : nullptr);
}

void EndThreadWalk(TThreadState& T) {
    EndWalk(std::exchange(T.Walk, 0));
    T.Trusting = T.SeenWaiting = false;
    T.AskedForHelpers = T.AskedWaiting = false;
    T.WalkDirs.reset();
}

}  // namespace SysUtils
