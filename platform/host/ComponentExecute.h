#pragma once
// Running a component the host knows only through its package: its class's Execute (and, where
// the class has them, Cancel and WaitForIdle) found among the package's exports, and its events
// bound to the host's own handlers.

#include <string>

#include "platform/host/Palette.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Method.h"

namespace Host {

// A component class's exported Execute, called with the object as its first argument (which is
// how the C++ ABI passes `this`).
using TExecuteEntry = void (*)(void* Instance);
// Its Cancel (ends a running pass early) and WaitForIdle (waits up to Milliseconds for no pass to
// run, servicing the main-thread queue on the main thread; true when none runs).
using TCancelEntry = void (*)(void* Instance);
using TWaitForIdleEntry = bool (*)(void* Instance, unsigned Milliseconds);

// The members of a search component class the host drives; null where the class has none.
struct TSearchEntries {
    TExecuteEntry Execute = nullptr;
    TCancelEntry Cancel = nullptr;
    TWaitForIdleEntry WaitForIdle = nullptr;
};

// Class's member whose mangled name ends in Tail (its length-prefixed name and its parameters:
// "7ExecuteEv") among the exports of the package that registered Class; null when it has none.
void* FindMemberEntry(const TPalette& Palette, const System::TMetaClass& Class, const std::string& Tail);

// Class::Execute among the exports of the package that registered Class; null when it has none.
TExecuteEntry FindExecuteEntry(const TPalette& Palette, const System::TMetaClass& Class);
// Execute, Cancel and WaitForIdle of Class, each as FindMemberEntry finds it.
TSearchEntries FindSearchEntries(const TPalette& Palette, const System::TMetaClass& Class);

// True when C publishes an event Prop of the method type named TypeName.
bool HasEvent(const Classes::TComponent& C, const char* Prop, const char* TypeName);
// Sets the event Prop of C to Handler, whose signature is that of the method type TypeName;
// throws naming the class when C publishes no such event of that type.
void SetEvent(Classes::TComponent& C, const char* Prop, const char* TypeName, const System::TMethod& Handler);

}  // namespace Host
