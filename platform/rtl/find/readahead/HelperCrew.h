#pragma once
// The read-ahead pool's helper threads, from their start to their join: where a helper is
// started, where it stops counting, and where a forked child leaves its parent's behind. Every
// call is made under the pool's lock. Internal to the read-ahead.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/find/readahead/HelperThread.h"

namespace SysUtils {

class THelperCrew {
public:
    // One helper: Ended once it stopped counting among the Live, Gone once past its last take of
    // the pool's lock, so that joining it under the lock cannot wait for that.
    struct THelper {
        std::unique_ptr<THelperThread> Thread;  // its thread, joined once Gone
        bool Ended = false;                     // no longer among the Live
        bool Gone = false;                      // past its last take of the lock
    };
    // What a helper runs: the helper, the core of the thread that started it, and its place
    // among the helpers (1 for the first).
    using TBody = std::function<void(THelper&, int From, unsigned Place)>;

    // Starts helpers running Body until Wanted are Live, joining those Gone first. Where the
    // system gives no more threads, or no memory for one, it stops; under an address-space limit
    // it starts one and waits for StartedOne before the next. Returns how many the walks may count
    // on: Wanted, or the Live where it could start no more.
    size_t Start(size_t Wanted, const TBody& Body);
    // Whether Start would start one now (no more are Live than Wanted, and none is still starting).
    bool WouldStart(size_t Wanted) const { return Live < Wanted && !Starting; }
    // Tells that the helper started one at a time has taken its memory: true where one had been
    // starting, and the next may be started now.
    bool StartedOne();
    // Takes H off the Live; false where it was already.
    bool End(THelper& H);
    // Marks H past its last take of the lock: the next Start joins it.
    static void Gone(THelper& H) { H.Gone = true; }
    // In a forked child, where the parent's helpers do not run: forgets them without a join (their
    // threads are left as they are, never to be touched again).
    void Orphan();
    // Joins every helper, at the pool's end, once each has been told to stop.
    void JoinAll();

    size_t Running() const { return Live; }     // the helpers there are
    bool NoneCouldStart() const { return NoThreads; }  // the system gave no thread for the first

private:
    void JoinGone();

    std::vector<std::unique_ptr<THelper>> Threads;  // the helpers started and not joined yet
    size_t Live = 0;                                // those of them not Ended
    bool Starting = false;   // one started under an address-space limit has not taken its memory yet
    bool NoThreads = false;  // the system gave no thread for the first helper
};

}  // namespace SysUtils
