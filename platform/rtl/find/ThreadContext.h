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

// Waits while Word holds Old and returns what it holds then; where this thread has a cancel
// token, also returns (Old, then) once it is cancelled. Whoever changes a Word that such a wait
// may be on calls WakeFindWaiters after the store.
uint32_t WaitWhileEqual(const std::atomic<uint32_t>& Word, uint32_t Old);
// Wakes the waits of WaitWhileEqual so that each looks at its word again. Cheap while none waits.
void WakeFindWaiters();

}  // namespace SysUtils
