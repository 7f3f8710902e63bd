#include "platform/rtl/find/DescriptorBudget.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/rtl/FindReadAhead.h"

namespace SysUtils {

namespace {

// Under a small limit there are no helpers: a share of it would be too small to pay, and the
// walk needs what there is.
constexpr size_t MinBudget = 32;
std::atomic<size_t> BudgetCeiling{SIZE_MAX};

// How long a walk short of descriptors waits, at most, for other threads to give some back when
// it has none of its own left to let go and no walk of the process opens a directory meanwhile.
constexpr auto WaitForDescriptors = std::chrono::seconds(2);
// Walks waiting for descriptors, and the directories the walks opened while one did.
std::atomic<int> WaitingForRoom{0};
std::atomic<uint64_t> OpenedWhileWaiting{0};

}  // namespace

// What the helpers prepare for a walk that waits stays open until the walk takes it, and on a
// network it is the lookahead that keeps the walk from waiting a round trip at a time: a quarter
// of the limit rather than an eighth (give-backs still hold for the rest).
size_t DescriptorBudget(bool Waiting) {
    struct rlimit L;
    rlim_t Soft = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &L) == 0 && L.rlim_cur != RLIM_INFINITY) Soft = L.rlim_cur;
    const size_t Ceiling = BudgetCeiling.load(std::memory_order_relaxed);
    const size_t Share = std::min<size_t>({static_cast<size_t>(Soft / 8), 512, Ceiling});
    if (Share < MinBudget) return 0;
    return Waiting ? std::min<size_t>({static_cast<size_t>(Soft / 4), 512, Ceiling}) : Share;
}

void LowerBudgetCeiling(size_t Ceiling) {
    size_t Was = BudgetCeiling.load(std::memory_order_relaxed);
    while (Ceiling < Was && !BudgetCeiling.compare_exchange_weak(Was, Ceiling, std::memory_order_relaxed)) {
    }
}

TOwnLine<size_t> FdBudget{DescriptorBudget()};

namespace {

// The kernel grows a process's descriptor table by doubling it, and once the process has threads
// each growth waits for a grace period of the kernel's read-copy-update (some milliseconds), with
// every thread that opens a file waiting too. What the helpers keep open would grow it several
// times during a walk; grown once here, at load time, while the program has one thread, it costs
// nothing. (The table never shrinks, so this is paid once, and only where helpers will run.) In
// this file, so that FdBudget is set before.
struct TDescriptorTableSize {
    TDescriptorTableSize() {
        if (ReadAheadHelpersForCores() == 0 || FdBudget.load() == 0) return;
        struct rlimit L;
        if (::getrlimit(RLIMIT_NOFILE, &L) != 0) return;
        size_t Want = 64;
        while (Want < 2 * FdBudget.load() + 64) Want *= 2;
        if (L.rlim_cur != RLIM_INFINITY && Want > L.rlim_cur) Want = static_cast<size_t>(L.rlim_cur);
        const int Probe = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Probe < 0) return;
        const int Last = ::fcntl(Probe, F_DUPFD_CLOEXEC, static_cast<int>(Want) - 1);
        if (Last >= 0) ::close(Last);
        ::close(Probe);
    }
} DescriptorTableSize;

}  // namespace

int WalksWaitingForRoom() { return WaitingForRoom.load(std::memory_order_relaxed); }

void NoteOpened() {
    if (WaitingForRoom.load(std::memory_order_relaxed) > 0) OpenedWhileWaiting.fetch_add(1, std::memory_order_relaxed);
}

TWaitForRoom::~TWaitForRoom() {
    if (IsWaiting) WaitingForRoom.fetch_sub(1, std::memory_order_relaxed);
}

bool TWaitForRoom::WorthWaiting() {
    const auto Now = std::chrono::steady_clock::now();
    const uint64_t Opened = OpenedWhileWaiting.load(std::memory_order_relaxed);
    if (!IsWaiting) {
        IsWaiting = true;
        WaitingForRoom.fetch_add(1, std::memory_order_relaxed);
    } else if (Opened == Seen) {
        return Now - Since <= WaitForDescriptors;
    }
    Seen = Opened;
    Since = Now;
    return true;
}

bool TWaitForRoom::TryAgainAlone() { return !std::exchange(TriedAlone, true); }

std::chrono::milliseconds TWaitForRoom::Pause() {
    const auto P = NextPause;
    NextPause = std::min(2 * NextPause, MaxPause);
    return P;
}

}  // namespace SysUtils
