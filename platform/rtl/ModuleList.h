#pragma once
// The module list: every package module loaded into the process, as its start-up code registers
// it, with where its resources are read from (a language resource module when one was found).

#include <optional>
#include <string>
#include <vector>

namespace System {

struct TLibModule {
    const void* Instance = nullptr;  // the module's base address
    std::string FileName;            // the module's file
    std::string ResFileName;         // the file its resources come from: a resource module or FileName
    void* ResInstance = nullptr;     // the loaded resource module, or null when resources are the module's own
};

// Adds a module (its start-up code does this when the module is attached).
void RegisterModule(const TLibModule& Module);
// Takes a module out of the list (when it is detached).
void UnregisterModule(const void* Instance);
// The registered module at Instance.
std::optional<TLibModule> FindModule(const void* Instance);
// Every registered module, in the order they were registered.
std::vector<TLibModule> Modules();

}  // namespace System
