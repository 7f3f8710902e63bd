#include "platform/rtl/ThreadPlacement.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace Classes {

unsigned UsableCores() {
    cpu_set_t Set;
    if (::sched_getaffinity(0, sizeof Set, &Set) == 0 && CPU_COUNT(&Set) > 0) return static_cast<unsigned>(CPU_COUNT(&Set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int CurrentCore() { return ::sched_getcpu(); }

void LeaveCreatorsCore(int CreatorCore, unsigned Index) {
    if (CreatorCore < 0 || Index == 0 || ::sched_getcpu() != CreatorCore) return;
    cpu_set_t Usable;
    if (::sched_getaffinity(0, sizeof Usable, &Usable) != 0) return;
    const int Count = CPU_COUNT(&Usable);
    if (Count < 2 || !CPU_ISSET(CreatorCore, &Usable)) return;
    // The core Index places after the creator's, counting only usable ones and wrapping around.
    int Steps = static_cast<int>(Index % static_cast<unsigned>(Count));
    if (Steps == 0) return;  // the creator's own
    int Core = CreatorCore;
    while (Steps > 0) {
        Core = (Core + 1) % CPU_SETSIZE;
        if (CPU_ISSET(Core, &Usable)) --Steps;
    }
    cpu_set_t One;
    CPU_ZERO(&One);
    CPU_SET(Core, &One);
    // Narrowing the mask to one core moves the thread there at once; widening it again does not
    // move it back.
    if (::sched_setaffinity(0, sizeof One, &One) == 0) ::sched_setaffinity(0, sizeof Usable, &Usable);
}

}  // namespace Classes
