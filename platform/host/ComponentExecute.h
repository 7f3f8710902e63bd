#pragma once
// Running a component the host knows only through its package: its class's Execute found among
// the package's exports, and its events bound to the host's own handlers.

#include <string>

#include "platform/host/Palette.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Method.h"

namespace Host {

// A component class's exported Execute, called with the object as its first argument (which is
// how the C++ ABI passes `this`).
using TExecuteEntry = void (*)(void* Instance);

// Class::Execute among the exports of the package that registered Class; null when it has none.
TExecuteEntry FindExecuteEntry(const TPalette& Palette, const System::TMetaClass& Class);

// Another member of Class that takes no arguments, found the same way: Member is its name
// ("Cancel"), Const whether it is a const member. Null when the package exports none.
void* FindMemberEntry(const TPalette& Palette, const System::TMetaClass& Class, const std::string& Member, bool Const);

// True when C publishes an event Prop of the method type named TypeName.
bool HasEvent(const Classes::TComponent& C, const char* Prop, const char* TypeName);
// Sets the event Prop of C to Handler, whose signature is that of the method type TypeName;
// throws naming the class when C publishes no such event of that type.
void SetEvent(Classes::TComponent& C, const char* Prop, const char* TypeName, const System::TMethod& Handler);

}  // namespace Host
