#pragma once
// What one thread's enumerations report to and assume, in place of the process-wide settings
// (SetFindErrorSink, SetCallersChangeTrees), and a way to end them from another thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/rtl/FindErrors.h"

namespace SysUtils {

// Ends the enumerations of the threads whose scope names it: set from any thread, it makes
// FindFirst/FindNext on those threads return ECANCELED at once, and wakes any wait the
// enumeration makes on their behalf (for a read-ahead helper's directory), so that no wait
// outlasts it. A system call already under way on the walk's own thread is not interrupted.
class TFindCancel {
public:
    TFindCancel() = default;
    TFindCancel(const TFindCancel&) = delete;
    TFindCancel& operator=(const TFindCancel&) = delete;

    void Cancel();            // any thread; idempotent
    void Reset();             // before the next walk; only while no enumeration uses it
    bool Cancelled() const;   // any thread

    // Sleeps for Period, or less where Cancel comes first; false when cancelled. For the enumeration.
    bool SleepFor(std::chrono::nanoseconds Period) const;

private:
    std::atomic<bool> Flag{false};
    mutable std::mutex Lock;  // only for SleepFor's waits
    mutable std::condition_variable Woken;
};

// What the enumerations of one thread report to and assume while a TFindScope lives on that
// thread. Scopes nest; the innermost one's fields win where they are set.
struct TFindContext {
    TFindErrorSink ErrorSink;                  // set: this thread's failures go here instead of the process-wide sink
    std::optional<bool> CallersChangeTrees;    // set: takes the place of SetCallersChangeTrees for this thread's walks
    TFindCancel* Cancel = nullptr;             // set: this thread's enumerations end when it is cancelled
};

// Installs Context for the enumerations of the current thread until destroyed (RAII; not copyable).
// Scopes end in the reverse order of their making, as objects on the stack do.
class TFindScope {
public:
    explicit TFindScope(TFindContext Context);
    ~TFindScope();
    TFindScope(const TFindScope&) = delete;
    TFindScope& operator=(const TFindScope&) = delete;

private:
    friend struct TFindScopeAccess;
    TFindContext Context;
    const TFindScope* Outer;
    // The innermost set value of each field, this scope's or an outer one's.
    const TFindErrorSink* Sink;
    std::optional<bool> Callers;
    TFindCancel* Cancel;
};

}  // namespace SysUtils
