#include "apps/dowser/Interrupt.h"

#include <signal.h>

#include <atomic>

namespace Finder {

namespace {

// Lock-free, so the handler may set it: the first signal heard, 0 for none.
std::atomic<int> HeardSignal{0};
struct sigaction BeforeInt, BeforeTerm;

void Note(int Signal) {
    int None = 0;
    HeardSignal.compare_exchange_strong(None, Signal, std::memory_order_relaxed);
}

}  // namespace

TInterrupt::TInterrupt() {
    HeardSignal.store(0, std::memory_order_relaxed);
    struct sigaction A = {};
    A.sa_handler = &Note;
    sigemptyset(&A.sa_mask);
    A.sa_flags = SA_RESETHAND;  // the second one is the signal's own
    sigaction(SIGINT, &A, &BeforeInt);
    sigaction(SIGTERM, &A, &BeforeTerm);
}

TInterrupt::~TInterrupt() {
    sigaction(SIGINT, &BeforeInt, nullptr);
    sigaction(SIGTERM, &BeforeTerm, nullptr);
}

bool TInterrupt::Heard() const { return HeardSignal.load(std::memory_order_relaxed) != 0; }

int TInterrupt::ExitStatus() const { return 128 + HeardSignal.load(std::memory_order_relaxed); }

}  // namespace Finder
