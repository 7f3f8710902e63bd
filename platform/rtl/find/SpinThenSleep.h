#pragma once
// Waiting for another thread that is about to be done: looking again at once while that is
// likely, then napping between looks, and giving up where waiting on would cost more than doing
// the work here.

#include <chrono>
#include <thread>

#include "platform/rtl/find/SpinHint.h"

namespace SysUtils {

struct TSpinPlan {
    std::chrono::nanoseconds Spin{0};      // looks again at once for this long
    std::chrono::nanoseconds Patience{0};  // then naps between looks, up to this long in all
    std::chrono::nanoseconds Nap = std::chrono::microseconds(20);
    unsigned HintsPerLook = 1;    // spin hints between two looks
    unsigned LooksPerClock = 64;  // looks between two reads of the clock (and asks of Stop)
};

// Waits until Ready() holds, as Plan says; Stop(), asked whenever the clock is read, ends the wait
// early. True when Ready() held.
template <class TReady, class TStop>
bool SpinThenSleep(const TSpinPlan& Plan, TReady&& Ready, TStop&& Stop) {
    if (Ready()) return true;
    const auto Began = std::chrono::steady_clock::now();
    for (unsigned Look = 1;; ++Look) {
        for (unsigned I = 0; I < Plan.HintsPerLook; ++I) SpinHint();
        if (Ready()) return true;
        if (Look % Plan.LooksPerClock != 0) continue;
        const auto Waited = std::chrono::steady_clock::now() - Began;
        if (Waited > Plan.Patience || Stop()) return false;
        if (Waited > Plan.Spin) std::this_thread::sleep_for(Plan.Nap);
    }
}

}  // namespace SysUtils
