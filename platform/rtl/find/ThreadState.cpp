#include "platform/rtl/find/ThreadState.h"

#include <sys/resource.h>

#include <atomic>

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

bool OtherThreadsEnumerate(const TThreadState& T) {
    return ThreadsEnumerating.load(std::memory_order_relaxed) > (T.OpenDirs->States.empty() ? 0 : 1) ||
           ThreadsInFindCalls.load(std::memory_order_relaxed) > (T.FindCalls > 0 ? 1 : 0);
}

TInFindCall::TInFindCall(TThreadState* T) : T(T) {
    if (T && T->FindCalls++ == 0) ThreadsInFindCalls.fetch_add(1, std::memory_order_relaxed);
}

TInFindCall::~TInFindCall() {
    if (T && --T->FindCalls == 0) ThreadsInFindCalls.fetch_sub(1, std::memory_order_relaxed);
}

void SetCallersChangeTrees(bool MayChange) { CallersChangeTrees.store(MayChange, std::memory_order_relaxed); }

}  // namespace SysUtils
