#include "platform/rtl/find/ThreadState.h"

#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "platform/rtl/find/NoteCall.h"

namespace SysUtils {

// Whether code run between a walk's calls may change the trees walked (see SetCallersChangeTrees).
static std::atomic<bool> CallersChangeTrees{true};

// This thread's scope's say where it gives one, else the process's.
bool CallersMayChangeTrees() {
    if (const std::optional<bool> Scoped = ThisThreadCallersChangeTrees()) return *Scoped;
    return CallersChangeTrees.load(std::memory_order_relaxed);
}

// How many threads have enumerations open: while others do, a walk short of descriptors may get
// some back by waiting for them.
alignas(64) static std::atomic<int> ThreadsEnumerating{0};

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

static thread_local bool ThreadStateGone = false;

TThreadState* ThisThread() {
    struct THolder {
        TThreadState S;
        ~THolder() { ThreadStateGone = true; }
    };
    if (ThreadStateGone) return nullptr;  // a record destroyed after this thread's state
    thread_local THolder H;
    return &H.S;
}


// Threads inside FindFirst or FindClose. One there may hold a descriptor it has not yet put on its
// list of enumerations, or one it has taken off the list and not yet closed: ThreadsEnumerating
// misses it, and a walk short of descriptors that took that for nobody else holding any gave its
// directory up.
alignas(64) static std::atomic<int> ThreadsInFindCalls{0};  // moved at every call: a line of its own


// Whether this thread gave its core away (blocked: on a disk, on a network) since it last looked.
// A call that took long only because the thread lost its core on a busy machine waited for
// nothing the file system does. Asked only of calls that took long: it costs a system call.
static bool GaveCoreAway(TThreadState& T) {
    struct rusage U;
    if (::getrusage(RUSAGE_THREAD, &U) != 0) return true;
    const bool Gave = U.ru_nvcsw != T.VoluntarySwitches;
    T.VoluntarySwitches = U.ru_nvcsw;
    return Gave;
}

static void NoteWait(TThreadState* T, std::chrono::nanoseconds Waited);

// The walk is seen waiting on its file system: the helpers serve it as they find the tree, and
// more of them (also where it trusted them from the start, its callers changing no tree).
static void SeeWaiting(TThreadState& T) {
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

static void NoteWait(TThreadState* T, std::chrono::nanoseconds Waited) {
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
    for (TFindState* S : T->OpenDirs->States) DropPreparedDescriptors(S->Children.Nodes);
}

TInFindCall::TInFindCall(TThreadState* T) : T(T) {
    if (T && T->FindCalls++ == 0) ThreadsInFindCalls.fetch_add(1, std::memory_order_relaxed);
}

TInFindCall::~TInFindCall() {
    if (T && --T->FindCalls == 0) ThreadsInFindCalls.fetch_sub(1, std::memory_order_relaxed);
}

void SetCallersChangeTrees(bool MayChange) { CallersChangeTrees.store(MayChange, std::memory_order_relaxed); }

}  // namespace SysUtils
