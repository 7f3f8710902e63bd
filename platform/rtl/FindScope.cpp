#include "platform/rtl/FindScope.h"

#include <utility>

#include "platform/rtl/find/ThreadContext.h"

namespace SysUtils {

namespace {

thread_local const TFindScope* Innermost = nullptr;

// Waits that a cancel must be able to end sleep on this word, not on the word they watch: every
// change to a watched word (while anyone waits so) and every cancel move it on and wake them.
// Waiting counts them, so that a change with nobody waiting moves nothing on.
std::atomic<uint32_t> WakeEpoch{0};
std::atomic<int> Waiting{0};

void BumpEpoch() {
    WakeEpoch.fetch_add(1, std::memory_order_seq_cst);
    WakeEpoch.notify_all();
}

}  // namespace

struct TFindScopeAccess {
    static const TFindScope* Get() { return Innermost; }
    static TFindCancel* Cancel(const TFindScope* S) { return S->Cancel; }
    static const TFindErrorSink* Sink(const TFindScope* S) { return S->Sink; }
    static std::optional<bool> Callers(const TFindScope* S) { return S->Callers; }
};

void TFindCancel::Cancel() {
    Flag.store(true, std::memory_order_seq_cst);
    {
        std::lock_guard G(Lock);  // a SleepFor between its look at Flag and its wait sees the notify
    }
    Woken.notify_all();
    BumpEpoch();
}

void TFindCancel::Reset() { Flag.store(false, std::memory_order_relaxed); }

bool TFindCancel::Cancelled() const { return Flag.load(std::memory_order_acquire); }

bool TFindCancel::SleepFor(std::chrono::nanoseconds Period) const {
    std::unique_lock G(Lock);
    return !Woken.wait_for(G, Period, [this] { return Cancelled(); });
}

TFindScope::TFindScope(TFindContext C) : Context(std::move(C)), Outer(Innermost) {
    Sink = Context.ErrorSink ? &Context.ErrorSink : (Outer ? Outer->Sink : nullptr);
    Callers = Context.CallersChangeTrees ? Context.CallersChangeTrees : (Outer ? Outer->Callers : std::nullopt);
    Cancel = Context.Cancel ? Context.Cancel : (Outer ? Outer->Cancel : nullptr);
    Innermost = this;
}

TFindScope::~TFindScope() { Innermost = Outer; }

TFindCancel* ThisThreadCancel() {
    const TFindScope* S = TFindScopeAccess::Get();
    return S ? TFindScopeAccess::Cancel(S) : nullptr;
}

const TFindErrorSink* ThisThreadSink() {
    const TFindScope* S = TFindScopeAccess::Get();
    return S ? TFindScopeAccess::Sink(S) : nullptr;
}

std::optional<bool> ThisThreadCallersChangeTrees() {
    const TFindScope* S = TFindScopeAccess::Get();
    return S ? TFindScopeAccess::Callers(S) : std::nullopt;
}

TCancellableWait::TCancellableWait() { Waiting.fetch_add(1, std::memory_order_seq_cst); }

TCancellableWait::~TCancellableWait() { Waiting.fetch_sub(1, std::memory_order_relaxed); }

uint32_t TCancellableWait::Epoch() const { return WakeEpoch.load(std::memory_order_seq_cst); }

void TCancellableWait::Sleep(uint32_t Seen) const { WakeEpoch.wait(Seen, std::memory_order_seq_cst); }

void WakeFindWaiters() {
    // A read-modify-write of the count, not a load: whichever of it and a waiter's count comes
    // first, the other sees it (the waiter then sees the caller's store).
    if (Waiting.fetch_add(0, std::memory_order_seq_cst) > 0) BumpEpoch();
}

}  // namespace SysUtils
