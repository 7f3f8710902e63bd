#pragma once
// How idle helpers wait for work and are woken: asleep on one condition, or looking out for work
// for a moment first (a helper put to sleep must be woken by a system call, which the thread making
// the work pays). Every call but WakeOne and WakeAll is made under the pool's lock. Internal to the
// read-ahead.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/rtl/find/SpinThenSleep.h"

namespace SysUtils {

class THelperWakeup {
public:
    // Whether any helper waits for work, asleep or looking out for it.
    bool AnyIdle() const { return Idle > 0 || Spinning.load(std::memory_order_seq_cst) > 0; }
    // How many helpers wait for work, asleep or looking out for it.
    size_t Waiting() const { return Idle + Spinning.load(std::memory_order_seq_cst); }
    // Whether a sleeping helper must be woken for work just made (Worth: enough of it): not while
    // one looks out for work, which sees it without anyone's system call and wakes the next itself
    // where there is more.
    bool WakeFor(bool Worth) {
        if (!Worth) return false;
        WorkSeq.fetch_add(1, std::memory_order_release);
        return Spinning.load(std::memory_order_seq_cst) == 0 && Idle > 0;
    }
    void WakeOne() { Wake->notify_one(); }
    void WakeAll() { Wake->notify_all(); }

    // Sleeps on G's lock up to For, until Work() holds; true when it does.
    template <class TWork>
    bool Sleep(std::unique_lock<std::mutex>& G, std::chrono::nanoseconds For, TWork Work) {
        ++Idle;
        const bool Found = Wake->wait_for(G, For, Work);
        --Idle;
        return Found;
    }
    // Looks out for work made since (WakeFor) for up to For, with G's lock let go of meanwhile;
    // Relock() takes it back.
    template <class TRelock>
    void LookOut(std::unique_lock<std::mutex>& G, std::chrono::nanoseconds For, TRelock Relock) {
        const uint64_t Seen = WorkSeq.load(std::memory_order_acquire);
        Spinning.fetch_add(1, std::memory_order_seq_cst);
        G.unlock();
        const TSpinPlan Plan{For, For, {}, /*HintsPerLook=*/8, /*LooksPerClock=*/32};
        SpinThenSleep(Plan, [&] { return WorkSeq.load(std::memory_order_acquire) != Seen; }, [] { return false; });
        Spinning.fetch_sub(1, std::memory_order_seq_cst);
        G = Relock();
    }

    // In a forked child: the parent's helpers never wake here, and the condition they waited on
    // is left as it is, never to be touched again.
    void Orphan();

private:
    std::unique_ptr<std::condition_variable> Wake = std::make_unique<std::condition_variable>();  // helpers asleep wait on it
    size_t Idle = 0;                                // helpers asleep waiting for work
    alignas(64) std::atomic<unsigned> Spinning{0};  // helpers looking out for work
    alignas(64) std::atomic<uint64_t> WorkSeq{0};   // moves on with every bit of work worth a helper's look
};

}  // namespace SysUtils
