#include "platform/rtl/find/readahead/HelperWakeup.h"

#include <vector>

namespace SysUtils {

void THelperWakeup::Orphan() {
    // Never destroyed: nothing of it is run down.
    static auto* const Conditions = new std::vector<std::unique_ptr<std::condition_variable>>;
    Conditions->push_back(std::move(Wake));
    Wake = std::make_unique<std::condition_variable>();
    Idle = 0;
    Spinning.store(0, std::memory_order_relaxed);
}

}  // namespace SysUtils
