/*
 * Keeps one process-wide list keyed by base address, locking its mutex for each access and handing
 * out copies, so a result stays valid when the list changes.
 */
#include "platform/rtl/ModuleList.h"

#include <algorithm>
#include <mutex>

namespace System {

namespace {

struct TList {
    std::mutex Lock;
    std::vector<TLibModule> Items;
};

TList& List() {
    // Built on first use, so a module can register during static initialisation.
    static TList L;
    return L;
}

}  // namespace

void RegisterModule(const TLibModule& Module) {
    TList& L = List();
    std::lock_guard Guard(L.Lock);
    // Registering an Instance again replaces its entry and moves it to the end.
    std::erase_if(L.Items, [&](const TLibModule& M) { return M.Instance == Module.Instance; });
    L.Items.push_back(Module);
}

void UnregisterModule(const void* Instance) {
    TList& L = List();
    std::lock_guard Guard(L.Lock);
    std::erase_if(L.Items, [&](const TLibModule& M) { return M.Instance == Instance; });
}

std::optional<TLibModule> FindModule(const void* Instance) {
    TList& L = List();
    std::lock_guard Guard(L.Lock);
    for (const TLibModule& M : L.Items)
        if (M.Instance == Instance) return M;
    return std::nullopt;
}

std::vector<TLibModule> Modules() {
    TList& L = List();
    std::lock_guard Guard(L.Lock);
    return L.Items;
}

}  // namespace System
