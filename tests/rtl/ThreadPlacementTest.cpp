#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "platform/rtl/ThreadPlacement.h"

namespace {

std::vector<int> UsableCores(const cpu_set_t& Set) {
    std::vector<int> Cores;
    for (int C = 0; C < CPU_SETSIZE; ++C)
        if (CPU_ISSET(C, &Set)) Cores.push_back(C);
    return Cores;
}

// A thread put on Creator (as the scheduler may put a new one) that then asks to leave it as the
// Index-th started thread: the core it is on right after, and whether it may again use every
// core it could before.
struct TPlaced {
    int Core = -1;
    bool MaskRestored = false;
};

TPlaced PlaceFrom(int Creator, unsigned Index, const cpu_set_t& Usable) {
    TPlaced Result;
    std::thread([&] {
        cpu_set_t One;
        CPU_ZERO(&One);
        CPU_SET(Creator, &One);
        if (sched_setaffinity(0, sizeof One, &One) != 0 || sched_setaffinity(0, sizeof Usable, &Usable) != 0) return;
        Classes::LeaveCreatorsCore(Creator, Index);
        Result.Core = Classes::CurrentCore();
        cpu_set_t After;
        Result.MaskRestored = sched_getaffinity(0, sizeof After, &After) == 0 && CPU_EQUAL(&After, &Usable);
    }).join();
    return Result;
}

// The scheduler may move a thread at any moment once it may run anywhere, so each case is tried
// a few times and must land where it should at least once; the mask must be whole every time.
TEST(ThreadPlacement, AThreadOnItsCreatorsCoreMovesTheGivenNumberOfUsableCoresOn) {
    cpu_set_t Usable;
    ASSERT_EQ(sched_getaffinity(0, sizeof Usable, &Usable), 0);
    const std::vector<int> Cores = UsableCores(Usable);
    if (Cores.size() < 2) GTEST_SKIP() << "one usable core: there is nowhere to move to";
    const int Creator = Cores[0];
    const struct {
        unsigned Index;
        int Expected;
    } Cases[] = {
        {1, Cores[1]},
        {static_cast<unsigned>(Cores.size() + 1), Cores[1]},  // counting wraps around the usable cores
        {static_cast<unsigned>(Cores.size()), Creator},       // ... back to the creator's own: stays
    };
    for (const auto& C : Cases) {
        bool Landed = false;
        for (int Try = 0; Try < 5 && !Landed; ++Try) {
            const TPlaced P = PlaceFrom(Creator, C.Index, Usable);
            ASSERT_TRUE(P.MaskRestored) << "index " << C.Index;
            Landed = P.Core == C.Expected;
        }
        EXPECT_TRUE(Landed) << "index " << C.Index << " never landed on core " << C.Expected;
    }
}

// The cores the process may use follow its affinity mask, not the machine: a thread narrowed to
// one or two of them counts those.
TEST(ThreadPlacement, UsableCoresFollowTheAffinityMask) {
    cpu_set_t All;
    ASSERT_EQ(::sched_getaffinity(0, sizeof All, &All), 0);
    EXPECT_EQ(Classes::UsableCores(), static_cast<unsigned>(CPU_COUNT(&All)));
    std::vector<int> Cores;
    for (int C = 0; C < CPU_SETSIZE && Cores.size() < 2; ++C)
        if (CPU_ISSET(C, &All)) Cores.push_back(C);
    for (size_t Count = 1; Count <= Cores.size(); ++Count) {
        unsigned Seen = 0;
        std::thread([&] {
            cpu_set_t Few;
            CPU_ZERO(&Few);
            for (size_t I = 0; I < Count; ++I) CPU_SET(Cores[I], &Few);
            if (::sched_setaffinity(0, sizeof Few, &Few) == 0) Seen = Classes::UsableCores();
        }).join();
        EXPECT_EQ(Seen, Count);
    }
}

}  // namespace
