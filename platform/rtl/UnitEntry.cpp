/*
 * Counts how often units are initialised and lets the counts be looked up by unit name. A counter
 * adds itself to one process-wide list when constructed and leaves it when destroyed, with a mutex
 * guarding the list while the counts themselves are atomic. The entry functions of the units below
 * only move their own counter up or down.
 */
#include "platform/rtl/UnitEntry.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/rtl/MetaClass.h"

namespace System {

namespace {

struct TCounters {
    std::mutex Lock;
    std::vector<const TUnitCounter*> List;
};

// Made on first use, so a counter at namespace scope can register whatever the initialisation
// order. Its construction finishes before that counter's does, so it is also destroyed later.
TCounters& Counters() {
    static TCounters C;
    return C;
}

}  // namespace

// FUnit only views the caller's text, so the name must outlive the counter; the units below pass
// literals.
TUnitCounter::TUnitCounter(std::string_view Unit) : FUnit(Unit) {
    TCounters& C = Counters();
    std::lock_guard Guard(C.Lock);
    C.List.push_back(this);
}

TUnitCounter::~TUnitCounter() {
    TCounters& C = Counters();
    std::lock_guard Guard(C.Lock);
    std::erase(C.List, this);
}

// A failed exchange reloads Now, so the test for zero is repeated and the count cannot drop below
// it. From 2, the first call leaves 1 and returns false, the second leaves 0 and returns true, and
// a third changes nothing.
bool TUnitCounter::Finalize() {
    int Now = FCount.load();
    while (Now > 0)
        if (FCount.compare_exchange_weak(Now, Now - 1)) return Now == 1;
    return false;
}

int UnitInitCount(std::string_view Unit) {
    TCounters& C = Counters();
    std::lock_guard Guard(C.Lock);
    for (const TUnitCounter* U : C.List)
        if (SameText(U->Unit(), Unit)) return U->Count();
    return -1;
}

// The runtime's units have no work of their own at initialisation: their state is made on
// first use. Their entries keep the counter.
namespace {
TUnitCounter SystemUnit("System");
}
void Initialization() { SystemUnit.Initialize(); }
void Finalization() { SystemUnit.Finalize(); }

}  // namespace System

namespace SysUtils {
namespace {
System::TUnitCounter Unit("SysUtils");
}
void Initialization() { Unit.Initialize(); }
void Finalization() { Unit.Finalize(); }
}  // namespace SysUtils

namespace Classes {
namespace {
System::TUnitCounter Unit("Classes");
}
void Initialization() { Unit.Initialize(); }
void Finalization() { Unit.Finalize(); }
}  // namespace Classes

#define DOWSER_COUNTER_ONLY_UNIT(Name)             \
    namespace Name {                               \
    namespace {                                    \
    System::TUnitCounter Unit(#Name);              \
    }                                              \
    void Initialization() { Unit.Initialize(); }   \
    void Finalization() { Unit.Finalize(); }       \
    }

DOWSER_COUNTER_ONLY_UNIT(Controls)
DOWSER_COUNTER_ONLY_UNIT(Forms)
DOWSER_COUNTER_ONLY_UNIT(StdCtrls)
DOWSER_COUNTER_ONLY_UNIT(ExtCtrls)
DOWSER_COUNTER_ONLY_UNIT(Buttons)
DOWSER_COUNTER_ONLY_UNIT(FileCtrl)
