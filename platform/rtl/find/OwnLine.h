#pragma once
// An atomic with a cache line to itself. Internal to the enumeration.

#include <atomic>

namespace SysUtils {

// Aligned, and padded to the line's end, so that nothing else the compiler or the linker places
// after it shares the line. The walk reads some of these at every directory while the helpers
// write others as often; on a shared line each such read waits for the line to come back from a
// helper's core.
template <class T>
struct alignas(64) TOwnLine : std::atomic<T> {
    using std::atomic<T>::atomic;
    using std::atomic<T>::operator=;
};

}  // namespace SysUtils
