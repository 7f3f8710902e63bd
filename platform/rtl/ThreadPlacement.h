#pragma once
// Where a thread the process starts first runs.
//
// A thread started by a busy thread is often put on its creator's core by the scheduler, even
// when another core the process may use is idle, and the two then take turns on the one core for
// tens of milliseconds before the idle core takes one over, which on two cores slows a walk on two
// threads by half. So a started thread that finds itself
// on its creator's core moves to another one, once, and may run anywhere again after that: the
// scheduler still moves it as the machine's load changes.

namespace Classes {

// The cores this process may run on (a machine's count overstates them under an affinity mask,
// as on a CI runner pinned to two); at least 1.
unsigned UsableCores();

// The core the calling thread is on at the moment, or -1 where that cannot be told.
int CurrentCore();

// Called by a thread as it starts, with CurrentCore() as its creator saw it just before starting
// it, and the thread's place among those its creator starts (1 for the first): when the thread is
// on CreatorCore, it moves to the core Index places after it among the cores the process may use,
// then may use all of them again. Does nothing when it is elsewhere, when the process may use one
// core only, or when CreatorCore is -1.
void LeaveCreatorsCore(int CreatorCore, unsigned Index);

}  // namespace Classes
