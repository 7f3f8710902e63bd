/*
 * Keeps one process-wide list of editor bindings and picks the editor class for a property from
 * it. Registration appends to the list, lookup ranks the entries that fit, and removal filters it,
 * each under the same lock. When no entry fits, the choice falls back to the property's kind.
 */
#include "platform/designer/EditorRegistry.h"

#include <mutex>
#include <tuple>

#include "platform/designer/StandardEditors.h"
#include "platform/rtl/Component.h"

namespace DsgnIntf {

namespace {

// Lock guards Bindings. The order of Bindings carries meaning, since a later entry wins a tie.
struct TRegistry {
    std::mutex Lock;
    std::vector<TEditorBinding> Bindings;

    TRegistry() {
        // A component's Name is unique in its form, so its editor never edits several at once.
        Bindings.push_back({&System::TypeInfo_String, &Classes::TComponent::StaticClass(), "Name",
                            &TComponentNameProperty::StaticClass()});
    }
};

// Built on the first call, so a registration made during static initialisation still finds a ready
// list.
TRegistry& Registry() {
    static TRegistry R;
    return R;
}

bool SameType(const System::TTypeInfo& A, const System::TTypeInfo& B) {
    // Type information of one type may exist once per module; the kind and name identify it.
    return &A == &B || (A.Kind == B.Kind && A.Name == B.Name);
}

// Counts the class itself and its ancestors: null gives 0, a root class 1, its direct child 2. A
// binding without a class therefore ranks below one that names a class.
int Depth(const System::TMetaClass* C) {
    int D = 0;
    for (; C; C = C->ClassParent()) ++D;
    return D;
}

}  // namespace

void RegisterPropertyEditor(const System::TTypeInfo* PropertyType, const System::TMetaClass* ComponentClass,
                            std::string_view PropertyName, const TPropertyEditorClass& EditorClass) {
    // Refused here because GetEditorClass dereferences the type of each binding without a check.
    if (!PropertyType) throw SysUtils::Exception("RegisterPropertyEditor needs the property's type information");
    TRegistry& R = Registry();
    std::lock_guard Guard(R.Lock);
    // Only the name is copied. The type, class and editor class are kept by address and must
    // outlive the binding.
    R.Bindings.push_back({PropertyType, ComponentClass, std::string(PropertyName), &EditorClass});
}

const TPropertyEditorClass& GetEditorClass(const System::TPropInfo& Prop, const System::TMetaClass& ComponentClass) {
    TRegistry& R = Registry();
    std::lock_guard Guard(R.Lock);
    const TPropertyEditorClass* Best = nullptr;
    std::tuple<int, int, size_t> BestRank{};
    for (size_t I = 0; I < R.Bindings.size(); ++I) {
        const TEditorBinding& B = R.Bindings[I];
        if (!Prop.PropType || !SameType(*B.PropertyType, *Prop.PropType)) continue;
        if (B.ComponentClass && !ComponentClass.InheritsFrom(*B.ComponentClass)) continue;
        if (!B.PropertyName.empty() && !System::SameText(B.PropertyName, Prop.Name)) continue;
        // Tuples compare from left to right, so class depth outweighs a named property: (4, 0, 7)
        // beats (3, 1, 9), and (4, 1, 2) beats (4, 0, 7). The index is unique, so two ranks are
        // never equal and the later entry wins an otherwise even match.
        std::tuple<int, int, size_t> Rank{Depth(B.ComponentClass), B.PropertyName.empty() ? 0 : 1, I};
        if (!Best || Rank > BestRank) {
            Best = B.EditorClass;
            BestRank = Rank;
        }
    }
    if (Best) return *Best;
    // Without type information there is no kind to switch on, so the base editor serves.
    if (!Prop.PropType) return TPropertyEditor::StaticClass();
    return DefaultEditorClass(*Prop.PropType);
}

const TPropertyEditorClass& DefaultEditorClass(const System::TTypeInfo& Type) {
    switch (Type.Kind) {
        case System::TTypeKind::String: return TStringProperty::StaticClass();
        case System::TTypeKind::Integer: return TIntegerProperty::StaticClass();
        case System::TTypeKind::Boolean: return TBoolProperty::StaticClass();
        case System::TTypeKind::Method: return TMethodProperty::StaticClass();
    }
    return TPropertyEditor::StaticClass();
}

// Remove runs while the lock is held. It must not call back into this registry, as the mutex is
// not recursive.
int UnregisterPropertyEditors(const std::function<bool(const TEditorBinding&)>& Remove) {
    TRegistry& R = Registry();
    std::lock_guard Guard(R.Lock);
    return static_cast<int>(std::erase_if(R.Bindings, Remove));
}

std::vector<TEditorBinding> RegisteredPropertyEditors() {
    TRegistry& R = Registry();
    std::lock_guard Guard(R.Lock);
    return R.Bindings;
}

}  // namespace DsgnIntf
