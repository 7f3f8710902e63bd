#include "platform/rtl/find/GiveBack.h"

#include <mutex>
#include <thread>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/find/ThreadContext.h"

namespace SysUtils {

// Makes room for one more descriptor after an open on this thread failed for want of them. Tries,
// in this order: the listing kept from the last enumeration; what the read-ahead helpers hold; the
// oldest of this thread's enumerations that holds a descriptor (so a walk that must wait holds
// none: walks waiting on each other cannot all be stuck); and, when other threads enumerate or the
// helpers still hold some, waiting a moment for them, as long as Wait finds it worth it. False when
// nothing is left to try. Keep, when set, is not let go of: the caller opens from it and would only
// reach it again. The caller works out anew where to open from.
bool MakeRoom(TThreadState* T, TWaitForRoom& Wait, const TFindState* Keep) {
    if (!T) return false;
    if (T->Kept && T->Kept->Fd >= 0) {
        T->Kept.reset();
        return true;
    }
    bool LetGo = GiveBackDescriptors();
    std::lock_guard G(T->OpenDirs->Lock);
    for (TFindState* S : T->OpenDirs->States) LetGo = DropPreparedDescriptors(S->Children.Nodes) || LetGo;
    if (LetGo) return true;
    for (TFindState* S : T->OpenDirs->States)
        if (S != Keep && S->ReleaseDescriptor()) return true;
    // Others that enumerate, or wait to, will let go of descriptors or take their turn.
    const bool Others = OtherThreadsEnumerate(*T) || WalksWaitingForRoom() > (Wait.Waiting() ? 1 : 0);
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
    for (TFindState* S : T->OpenDirs->States) DropPreparedDescriptors(S->Children.Nodes);
}

}  // namespace SysUtils
