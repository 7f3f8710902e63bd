#include "platform/rtl/find/readahead/HelperThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace SysUtils {

namespace {

// A helper's loop holds a few objects and calls into the kernel; its buffers are on the heap.
constexpr size_t HelperStack = size_t{1} << 20;
// What a helper allocates before it may start: its buffers, listings and stats a while ahead.
constexpr size_t HelperHeadroom = size_t{4} << 20;

void* RunBody(void* Arg) {
    const std::unique_ptr<std::function<void()>> Body(static_cast<std::function<void()>*>(Arg));
    (*Body)();
    return nullptr;
}

// The bytes the process's address space spans now, from /proc/self/statm; 0 where unknown.
size_t AddressSpaceUsed() {
    std::FILE* F = std::fopen("/proc/self/statm", "re");
    if (!F) return 0;
    unsigned long Pages = 0;
    const bool Read = std::fscanf(F, "%lu", &Pages) == 1;
    std::fclose(F);
    return Read ? Pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

size_t AddressSpaceLimit() {
    struct rlimit L;
    if (::getrlimit(RLIMIT_AS, &L) != 0 || L.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<size_t>(L.rlim_cur);
}

}  // namespace

THelperThread::THelperThread(std::function<void()> Body) {
    auto Arg = std::make_unique<std::function<void()>>(std::move(Body));
    pthread_attr_t Attr;
    if (int E = ::pthread_attr_init(&Attr); E != 0) throw std::system_error(E, std::generic_category(), "pthread_attr_init");
    ::pthread_attr_setstacksize(&Attr, HelperStack);
    pthread_t T;
    const int E = ::pthread_create(&T, &Attr, RunBody, Arg.get());
    ::pthread_attr_destroy(&Attr);
    if (E != 0) throw std::system_error(E, std::generic_category(), "cannot start a read-ahead helper");
    Arg.release();  // the thread's now
    Id = T;
    Joinable = true;
}

THelperThread::~THelperThread() { Join(); }

void THelperThread::Join() {
    if (!Joinable) return;
    Joinable = false;
    ::pthread_join(Id, nullptr);
}

bool AddressSpaceLimited() { return AddressSpaceLimit() != 0; }

bool MemoryAllowsAnotherHelper() {
    const size_t Limit = AddressSpaceLimit();
    if (Limit == 0) return true;
    const size_t Used = AddressSpaceUsed();
    return Used != 0 && Used + HelperStack + HelperHeadroom <= Limit / 2;
}

bool ReserveHelperMemory() {
    // malloc says no where operator new may abort the process (an allocator built as C does).
    void* P = std::malloc(HelperHeadroom);
    if (!P) return false;
    std::free(P);
    return true;
}

}  // namespace SysUtils
