#include "platform/host/ComponentExecute.h"

#include <string>

#include "platform/host/PackageLoader.h"
#include "platform/rtl/MetaClass.h"

namespace Host {

void* FindMemberEntry(const TPalette& Palette, const System::TMetaClass& Class, const std::string& Tail) {
    // The host knows no component class at build time: the member is found under the name the
    // toolchain gives Unit::Class::Member(...) in one of the units the package contains.
    for (const TPaletteEntry& E : Palette.Entries()) {
        if (E.Class != &Class) continue;
        TPackage* P = FindPackage(E.PackageFile);
        if (!P) break;
        const std::string Cls(Class.ClassName());
        for (const TPackageUnit& U : P->Info().Contains) {
            const std::string Symbol = "_ZN" + std::to_string(U.Name.size()) + U.Name + std::to_string(Cls.size()) + Cls + Tail;
            if (void* Code = P->GetProcAddress(Symbol)) return Code;
        }
    }
    return nullptr;
}

TExecuteEntry FindExecuteEntry(const TPalette& Palette, const System::TMetaClass& Class) {
    return reinterpret_cast<TExecuteEntry>(FindMemberEntry(Palette, Class, "7ExecuteEv"));
}

TSearchEntries FindSearchEntries(const TPalette& Palette, const System::TMetaClass& Class) {
    return {FindExecuteEntry(Palette, Class),
            reinterpret_cast<TCancelEntry>(FindMemberEntry(Palette, Class, "6CancelEv")),
            reinterpret_cast<TWaitForIdleEntry>(FindMemberEntry(Palette, Class, "11WaitForIdleEj"))};
}

bool HasEvent(const Classes::TComponent& C, const char* Prop, const char* TypeName) {
    const System::TPropInfo* P = C.ClassType().FindProperty(Prop);
    return P && P->Set && P->PropType && P->PropType->Kind == System::TTypeKind::Method && P->PropType->Name == TypeName;
}

void SetEvent(Classes::TComponent& C, const char* Prop, const char* TypeName, const System::TMethod& Handler) {
    // A handler of another signature would be called with arguments it does not take.
    if (!HasEvent(C, Prop, TypeName))
        throw SysUtils::Exception(C.ClassName() + " has no event " + Prop + " of type " + TypeName);
    C.ClassType().FindProperty(Prop)->Set(C, Handler);
}

}  // namespace Host
