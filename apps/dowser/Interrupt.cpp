#include "apps/dowser/Interrupt.h"

#include <signal.h>

#include <atomic>

namespace Finder {

namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> HeardFlag{false};
struct sigaction Before;

void Note(int) { HeardFlag.store(true, std::memory_order_relaxed); }

}  // namespace

TInterrupt::TInterrupt() {
    HeardFlag.store(false, std::memory_order_relaxed);
    struct sigaction A = {};
    A.sa_handler = &Note;
    sigemptyset(&A.sa_mask);
    A.sa_flags = SA_RESETHAND;  // the second Ctrl+C is SIGINT's own
    sigaction(SIGINT, &A, &Before);
}

TInterrupt::~TInterrupt() { sigaction(SIGINT, &Before, nullptr); }

bool TInterrupt::Heard() const { return HeardFlag.load(std::memory_order_relaxed); }

}  // namespace Finder
