#pragma once
// The current thread's enumeration settings as its innermost TFindScope gives them, and the
// waits that a cancel ends. Internal to the enumeration.

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/rtl/FindErrors.h"
#include "platform/rtl/FindScope.h"

namespace SysUtils {

// This thread's cancel token, or null where no scope names one.
TFindCancel* ThisThreadCancel();
// Whether this thread's enumerations are to end (a token is set and cancelled).
inline bool FindCancelled() {
    const TFindCancel* C = ThisThreadCancel();
    return C && C->Cancelled();
}
// This thread's sink where a scope sets one; null otherwise (the process-wide one applies).
const TFindErrorSink* ThisThreadSink();
// This thread's say on whether callers change the trees walked, where a scope gives one.
std::optional<bool> ThisThreadCallersChangeTrees();

// One wait that a cancel can end, counted while it lives (see WaitWhileEqual).
class TCancellableWait {
public:
    TCancellableWait();
    ~TCancellableWait();
    TCancellableWait(const TCancellableWait&) = delete;
    TCancellableWait& operator=(const TCancellableWait&) = delete;

    uint32_t Epoch() const;        // read before the word waited on is looked at
    void Sleep(uint32_t Seen) const;  // until the epoch moves on from Seen
};

// Waits while Word holds Old and returns what it holds then; where this thread has a cancel
// token, also returns (Old, then) once it is cancelled. Whoever changes a Word that such a wait
// may be on calls WakeFindWaiters after the store.
template <class T>
T WaitWhileEqual(const std::atomic<T>& Word, T Old) {
    const TFindCancel* C = ThisThreadCancel();
    if (!C) {
        Word.wait(Old, std::memory_order_acquire);
        return Word.load(std::memory_order_acquire);
    }
    // Counted before the word is looked at: a change stored after that look sees the count and
    // moves the epoch on, so the sleep returns (all of it sequentially consistent).
    const TCancellableWait Wait;
    for (;;) {
        const uint32_t Seen = Wait.Epoch();
        const T Is = Word.load(std::memory_order_seq_cst);
        if (Is != Old || C->Cancelled()) return Is;
        Wait.Sleep(Seen);
    }
}
// Wakes the waits of WaitWhileEqual so that each looks at its word again. Cheap while none waits.
void WakeFindWaiters();

}  // namespace SysUtils
