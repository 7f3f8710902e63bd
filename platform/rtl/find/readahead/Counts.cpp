#include "platform/rtl/find/readahead/Counts.h"

namespace SysUtils {

TOwnLine<size_t> OpenFds{0};
TOwnLine<size_t> Ahead{0};
TOwnLine<size_t> ReadyBytes{0};

void CountDown(std::atomic<size_t>& Count, size_t N) {
    size_t Was = Count.load(std::memory_order_relaxed);
    while (!Count.compare_exchange_weak(Was, Was > N ? Was - N : 0, std::memory_order_relaxed)) {
    }
}

}  // namespace SysUtils
