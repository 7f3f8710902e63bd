#include "platform/rtl/find/readahead/Retiring.h"

#include <algorithm>

#include "platform/rtl/find/DescriptorBudget.h"

namespace SysUtils {

namespace {
thread_local bool RetiringGone = false;  // this thread's TRetiring is destroyed already
}  // namespace

TRetiring* TRetiring::ThisThread() {
    struct THolder {
        TRetiring Own;
        ~THolder() {
            Own.Release();
            RetiringGone = true;
        }
    };
    if (RetiringGone) return nullptr;
    thread_local THolder H;
    return &H.Own;
}

bool TRetiring::Add(TPreparedDir&& Done, TNodeRef&& Self) {
    Dirs.emplace_back(std::move(Done), std::move(Self));
    return Dirs.size() >= std::clamp<size_t>(FdBudget.load(std::memory_order_relaxed) / 16, 1, 32);
}

bool TRetiring::Release() {
    const bool Any = !Dirs.empty();
    Dirs.clear();
    return Any;
}

}  // namespace SysUtils
