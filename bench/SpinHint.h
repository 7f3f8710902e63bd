#pragma once
// A hint to the core that the thread is spinning on a value another thread will change, so that
// it gives way to its sibling and draws less power meanwhile. The one CPU-specific line in the
// bench; elsewhere than x86 and arm64 the hint is nothing, and a spin is a plain loop.

namespace Bench {

inline void SpinHint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

}  // namespace Bench
