#include "platform/rtl/MainThreadQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/rtl/Exception.h"

namespace Classes {

namespace {

// Recorded while the runtime's statics are initialised, which happens on the thread that
// starts the process (or loads the library that holds the runtime).
const std::thread::id MainThreadId = std::this_thread::get_id();

struct TPosted {
    uint64_t Serial;
    std::function<void()> Call;
};

struct TQueue {
    std::mutex Lock;
    std::condition_variable Posted;
    std::deque<TPosted> Calls;
    uint64_t NextSerial = 0;
    bool Signalled = false;  // a wake without a post, kept until a CheckSynchronize sees it
    // Held by a shared pointer so that a wake-up being called while it is replaced finishes.
    std::shared_ptr<const std::function<void()>> Wakeup;
};

// Never destroyed: threads may still post while the process's statics are torn down.
TQueue& Queue() {
    static TQueue& Q = *new TQueue;
    return Q;
}

std::atomic<TWakeMainThread> WakeHook{nullptr};

void CallWakeHook() {
    if (TWakeMainThread Hook = WakeHook.load(std::memory_order_acquire)) Hook();
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == MainThreadId; }

void QueueOnMainThread(std::function<void()> Call) {
    TQueue& Q = Queue();
    std::shared_ptr<const std::function<void()>> Wakeup;
    {
        std::lock_guard Guard(Q.Lock);
        Q.Calls.push_back({Q.NextSerial++, std::move(Call)});
        Wakeup = Q.Wakeup;
    }
    Q.Posted.notify_all();
    CallWakeHook();
    if (Wakeup) (*Wakeup)();
}

void SignalMainThread() {
    TQueue& Q = Queue();
    std::shared_ptr<const std::function<void()>> Wakeup;
    {
        std::lock_guard Guard(Q.Lock);
        Q.Signalled = true;
        Wakeup = Q.Wakeup;
    }
    Q.Posted.notify_all();
    CallWakeHook();
    if (Wakeup) (*Wakeup)();
}

std::function<void()> SetMainThreadWakeup(std::function<void()> Wakeup) {
    auto New = Wakeup ? std::make_shared<const std::function<void()>>(std::move(Wakeup)) : nullptr;
    TQueue& Q = Queue();
    {
        std::lock_guard Guard(Q.Lock);
        std::swap(Q.Wakeup, New);
    }
    return New ? *New : std::function<void()>();
}

bool CheckSynchronize(int TimeoutMs) {
    if (!IsMainThread()) throw SysUtils::Exception("CheckSynchronize called from a thread other than the main thread");
    TQueue& Q = Queue();
    uint64_t End;
    {
        std::unique_lock Guard(Q.Lock);
        if (Q.Calls.empty() && !Q.Signalled && TimeoutMs > 0)
            Q.Posted.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                              [&] { return !Q.Calls.empty() || Q.Signalled; });
        Q.Signalled = false;
        // Only what is queued now runs; calls posted meanwhile (by these calls, too) wait for
        // the next round. A call that services the queue itself may run some of ours: the
        // serial number keeps us from running theirs.
        End = Q.NextSerial;
    }
    bool Ran = false;
    for (;;) {
        std::function<void()> Call;
        {
            std::lock_guard Guard(Q.Lock);
            if (Q.Calls.empty() || Q.Calls.front().Serial >= End) break;
            Call = std::move(Q.Calls.front().Call);
            Q.Calls.pop_front();
        }
        Ran = true;
        Call();
    }
    return Ran;
}

TWakeMainThread SetWakeMainThread(TWakeMainThread Hook) { return WakeHook.exchange(Hook, std::memory_order_acq_rel); }

}  // namespace Classes
