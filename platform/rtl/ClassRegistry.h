#pragma once
// The registry of class references by name, and component registration for a host's palette.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/MetaClass.h"

namespace Classes {

// Makes a class findable by name. Registering the same class twice is harmless.
void RegisterClass(const System::TMetaClass& Class);
// Takes a class out of the registry (a package being unloaded does this).
void UnRegisterClass(const System::TMetaClass& Class);
// A registered class by name (case-insensitive), or null.
const System::TMetaClass* GetClass(std::string_view ClassName);
// As GetClass, but throws SysUtils::Exception naming the class when it is not registered.
const System::TMetaClass& FindClass(std::string_view ClassName);

// Puts component classes on a palette page. Every class is registered by name; the host sets
// RegisterComponentsProc to see the page as well (with no host, registering is all it does).
void RegisterComponents(const std::string& Page, std::span<const System::TMetaClass* const> Classes);

using TRegisterComponentsProc =
    std::function<void(const std::string& Page, std::span<const System::TMetaClass* const> Classes)>;
// Installs the host's hook and returns the previous one.
TRegisterComponentsProc SetRegisterComponentsProc(TRegisterComponentsProc Proc);

}  // namespace Classes
