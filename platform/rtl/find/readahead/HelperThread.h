#pragma once
// The read-ahead helpers' threads, and the memory they may take: a program run under an
// address-space limit (ulimit -v, prlimit --as) walks with as many helpers as fit in half of it,
// or none, and never loses its walk to a helper that could not allocate.

#include <pthread.h>

#include <functional>

namespace SysUtils {

// One helper thread, on a stack of its own that is small (a helper's work lives on the heap).
class THelperThread {
public:
    // Starts Body; throws std::system_error where the system gives no thread.
    explicit THelperThread(std::function<void()> Body);
    ~THelperThread();  // joins
    THelperThread(const THelperThread&) = delete;
    THelperThread& operator=(const THelperThread&) = delete;

    void Join();  // waits for Body to return; once

private:
    pthread_t Id{};
    bool Joinable = false;
};

// Whether the process may start one more helper: where its address space is limited, only while
// what it uses leaves half of the limit free for the walks' own threads. Always true without a limit.
bool MemoryAllowsAnotherHelper();

// Whether the process's address space is limited, so that helpers start one after another, each
// once the one before has its memory (MemoryAllowsAnotherHelper then sees what they take).
bool AddressSpaceLimited();

// Takes, on a helper's own thread before it does anything else, the memory its work needs, and
// gives it back to the allocator (which keeps it for this thread). False where the allocator
// had none to give: the helper then ends, having taken nothing.
bool ReserveHelperMemory();

}  // namespace SysUtils
