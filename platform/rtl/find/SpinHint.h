#pragma once
// The one place that knows the CPU: a hint that this thread spins, waiting for another.

namespace SysUtils {

// Tells the core that the thread is in a spin loop (x86 pause, arm64 yield; nothing elsewhere):
// it lets the other hardware thread of the core run and spends less power while it waits.
inline void SpinHint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

}  // namespace SysUtils
