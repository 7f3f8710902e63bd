#include "platform/rtl/find/readahead/Counts.h"

#include <unistd.h>

#include <memory>
#include <new>

namespace SysUtils {

TOwnLine<size_t> OpenFds{0};
TOwnLine<size_t> Ahead{0};
TOwnLine<size_t> ReadyBytes{0};

void CountDown(std::atomic<size_t>& Count, size_t N) {
    size_t Was = Count.load(std::memory_order_relaxed);
    while (!Count.compare_exchange_weak(Was, Was > N ? Was - N : 0, std::memory_order_relaxed)) {
    }
}

namespace {

// A descriptor the helpers opened: counted among OpenFds until it is closed.
struct TCountedFd : TOwnedFd {
    explicit TCountedFd(int Fd) : TOwnedFd(Fd) {}
    ~TCountedFd() {
        Reset();
        CountDown(OpenFds, 1);
    }
};

}  // namespace

TSharedFd Share(int Fd) {
    OpenFds.fetch_add(1, std::memory_order_relaxed);
    try {
        return std::make_shared<const TCountedFd>(Fd);  // the count and the descriptor in one allocation
    } catch (const std::bad_alloc&) {
        ::close(Fd);
        CountDown(OpenFds, 1);
        throw;
    }
}

}  // namespace SysUtils
