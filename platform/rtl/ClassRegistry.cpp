/*
 * Keeps pointers to class descriptors in registration order, next to one optional hook, all behind
 * a single mutex. Entries are told apart by address but looked up by name. The descriptors are not
 * copied, so each must outlive its registration.
 */
#include "platform/rtl/ClassRegistry.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/rtl/Exception.h"

namespace Classes {

namespace {

struct TRegistry {
    std::mutex Lock;
    std::vector<const System::TMetaClass*> Classes;
    TRegisterComponentsProc Proc;
};

// Built on first call, so classes can be registered from static initialisers in other source
// files.
TRegistry& Registry() {
    static TRegistry R;
    return R;
}

}  // namespace

void RegisterClass(const System::TMetaClass& Class) {
    TRegistry& R = Registry();
    std::lock_guard Guard(R.Lock);
    if (std::find(R.Classes.begin(), R.Classes.end(), &Class) == R.Classes.end()) R.Classes.push_back(&Class);
}

void UnRegisterClass(const System::TMetaClass& Class) {
    TRegistry& R = Registry();
    std::lock_guard Guard(R.Lock);
    std::erase(R.Classes, &Class);
}

const System::TMetaClass* GetClass(std::string_view ClassName) {
    TRegistry& R = Registry();
    std::lock_guard Guard(R.Lock);
    // Two different classes may share a name; the one registered first is returned.
    for (const System::TMetaClass* C : R.Classes)
        if (System::SameText(C->ClassName(), ClassName)) return C;
    return nullptr;
}

const System::TMetaClass& FindClass(std::string_view ClassName) {
    if (const System::TMetaClass* C = GetClass(ClassName)) return *C;
    throw SysUtils::Exception("Class " + std::string(ClassName) + " not found");
}

void RegisterComponents(const std::string& Page, std::span<const System::TMetaClass* const> List) {
    for (const System::TMetaClass* C : List) RegisterClass(*C);
    TRegisterComponentsProc Proc;
    {
        // The hook is copied under the lock and called after it is released, because a hook that
        // calls back into the registry would otherwise lock a non-recursive mutex twice.
        TRegistry& R = Registry();
        std::lock_guard Guard(R.Lock);
        Proc = R.Proc;
    }
    if (Proc) Proc(Page, List);
}

TRegisterComponentsProc SetRegisterComponentsProc(TRegisterComponentsProc Proc) {
    TRegistry& R = Registry();
    std::lock_guard Guard(R.Lock);
    std::swap(R.Proc, Proc);
    return Proc;
}

}  // namespace Classes
