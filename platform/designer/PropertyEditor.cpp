/*
 * Implements the base property editor and the class objects that create editors. Create runs the
 * factory, records the class and then calls Initialize, so an editor is complete before its caller
 * sees it. Typed reads go through GetPropValueAt and writes through SetPropValue, which updates
 * the components and then informs the designer. The virtual operations here are neutral defaults
 * for derived editors to replace.
 */
#include "platform/designer/PropertyEditor.h"

#include <stdexcept>

#include "platform/rtl/Exception.h"

namespace DsgnIntf {

// An editor class without a parent is attached to TObject, which joins the editor classes to the
// general class tree. The parent is kept by address and must outlive this object.
TPropertyEditorClass::TPropertyEditorClass(std::string_view Name, const TPropertyEditorClass* Parent,
                                           TFactory Factory)
    : FMeta(Name, Parent ? &Parent->FMeta : &System::TObject::StaticClass(), nullptr),
      FParent(Parent),
      FFactory(Factory) {}

// Compares addresses along the parent chain, so a class counts as inheriting from itself.
bool TPropertyEditorClass::InheritsFrom(const TPropertyEditorClass& Other) const {
    for (const TPropertyEditorClass* C = this; C; C = C->FParent)
        if (C == &Other) return true;
    return false;
}

std::unique_ptr<TPropertyEditor> TPropertyEditorClass::Create(IFormDesigner* Designer,
                                                              std::vector<Classes::TPersistent*> Components,
                                                              const System::TPropInfo& Prop) const {
    std::unique_ptr<TPropertyEditor> Editor = FFactory(Designer, std::move(Components), Prop);
    // Set before Initialize, so that an override asking for ClassType already gets the real class.
    // Initialize is called from here because a virtual call inside the base constructor would not
    // reach the override.
    Editor->FClass = this;
    Editor->Initialize();
    return Editor;
}

TPropertyEditor::TPropertyEditor(IFormDesigner* Designer, std::vector<Classes::TPersistent*> Components,
                                 const System::TPropInfo& Prop)
    : FDesigner(Designer), FComponents(std::move(Components)), FProp(&Prop) {
    // Tests the member, since the parameter has been moved from. The rule lets GetStrValue and its
    // siblings read index 0 without a check.
    if (FComponents.empty()) throw SysUtils::Exception("A property editor needs at least one component");
}

TPropertyEditor::~TPropertyEditor() = default;

const TPropertyEditorClass& TPropertyEditor::StaticClass() {
    static const TPropertyEditorClass Class("TPropertyEditor", nullptr, &EditorFactory<TPropertyEditor>);
    return Class;
}

// FClass is null for an editor constructed directly and not through Create; it then reports the
// base class.
const System::TMetaClass& TPropertyEditor::ClassType() const {
    return (FClass ? *FClass : StaticClass()).MetaClass();
}

void TPropertyEditor::Activate() {}

bool TPropertyEditor::AllEqual() { return PropCount() == 1; }

void TPropertyEditor::Edit() {
    if (!HasAttribute(GetAttributes(), paValueList)) return;
    // Step to the value after the current one, wrapping round.
    std::vector<std::string> Values;
    GetValues([&](const std::string& V) { Values.push_back(V); });
    if (Values.empty()) return;
    const std::string Current = GetValue();
    // Stays 0 when the current text matches no entry, so stepping starts at the first value. With
    // False and True listed and "true" current, the match at index 1 gives (1 + 1) % 2 = 0, which
    // selects False.
    size_t Next = 0;
    for (size_t I = 0; I < Values.size(); ++I)
        if (System::SameText(Values[I], Current)) Next = (I + 1) % Values.size();
    SetValue(Values[Next]);
}

TPropertyAttributes TPropertyEditor::GetAttributes() { return AttributeSet(paMultiSelect, paRevertable); }

int TPropertyEditor::GetEditLimit() { return 255; }

std::string TPropertyEditor::GetName() { return std::string(FProp->Name); }

void TPropertyEditor::GetProperties(const TGetPropEditProc&) {}

std::string TPropertyEditor::GetValue() { return "(unknown)"; }

void TPropertyEditor::GetValues(const TGetStrProc&) {}

void TPropertyEditor::Initialize() {}

void TPropertyEditor::SetValue(const std::string&) {}

// A property without a getter raises an exception before a component is touched; an Index out of
// range throws from GetComponent.
System::TPropValue TPropertyEditor::GetPropValueAt(int Index) const {
    if (!FProp->Get) throw SysUtils::Exception("Property " + std::string(FProp->Name) + " cannot be read");
    return FProp->Get(*GetComponent(Index));
}

void TPropertyEditor::SetPropValue(const System::TPropValue& Value) {
    // Checked before the loop, so a read-only property fails with no component changed.
    if (!FProp->Set) throw SysUtils::Exception("Property " + std::string(FProp->Name) + " is read-only");
    for (Classes::TPersistent* Component : FComponents) FProp->Set(*Component, Value);
    // Told once after the loop, not once per component, so the designer sees the finished edit.
    if (FDesigner) FDesigner->Modified(*this);
}

std::string TPropertyEditor::GetStrValueAt(int Index) const { return std::get<std::string>(GetPropValueAt(Index)); }

// A Boolean is read as 0 or 1, which lets integer and Boolean editors share this path. A value of
// another kind makes std::get throw.
int32_t TPropertyEditor::GetOrdValueAt(int Index) const {
    System::TPropValue V = GetPropValueAt(Index);
    if (const bool* B = std::get_if<bool>(&V)) return *B ? 1 : 0;
    return std::get<int32_t>(V);
}

void TPropertyEditor::SetOrdValue(int32_t Value) {
    // The value passed on must hold a bool for a Boolean property, hence the comparison: 5 is
    // stored as true, not as the integer 5.
    if (GetPropType().Kind == System::TTypeKind::Boolean) SetPropValue(Value != 0);
    else SetPropValue(Value);
}

System::TMethod TPropertyEditor::GetMethodValueAt(int Index) const {
    return std::get<System::TMethod>(GetPropValueAt(Index));
}

}  // namespace DsgnIntf
