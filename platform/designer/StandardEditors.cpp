/*
 * Implements the editors for integers, Booleans, events and component names on top of the base
 * editor. Each turns the stored value into text for the inspector and, where it accepts text,
 * checks it before writing. Bad input raises EPropertyError ahead of the write, so the components
 * keep their old value.
 */
#include "platform/designer/StandardEditors.h"

#include <charconv>

#include "platform/rtl/Component.h"

namespace DsgnIntf {

const TPropertyEditorClass& TIntegerProperty::StaticClass() {
    static const TPropertyEditorClass Class("TIntegerProperty", &TPropertyEditor::StaticClass(),
                                            &EditorFactory<TIntegerProperty>);
    return Class;
}

// Compares the others with component 0; for a single component the loop does not run and the
// answer is true.
bool TIntegerProperty::AllEqual() {
    for (int I = 1; I < PropCount(); ++I)
        if (GetOrdValueAt(I) != GetOrdValue()) return false;
    return true;
}

std::string TIntegerProperty::GetValue() { return std::to_string(GetOrdValue()); }

void TIntegerProperty::SetValue(const std::string& Value) {
    int32_t N = 0;
    const char* End = Value.data() + Value.size();
    auto [Ptr, Error] = std::from_chars(Value.data(), End, N);
    // The whole text must be consumed. "-7" passes, "12a" stops at the a, "+5" and " 5" fail at
    // the first character, and "99999999999" reports a range error.
    if (Value.empty() || Error != std::errc() || Ptr != End)
        throw EPropertyError("'" + Value + "' is not a valid integer value for " + GetName());
    SetOrdValue(N);
}

const TPropertyEditorClass& TBoolProperty::StaticClass() {
    static const TPropertyEditorClass Class("TBoolProperty", &TPropertyEditor::StaticClass(),
                                            &EditorFactory<TBoolProperty>);
    return Class;
}

bool TBoolProperty::AllEqual() {
    for (int I = 1; I < PropCount(); ++I)
        if (GetOrdValueAt(I) != GetOrdValue()) return false;
    return true;
}

// paValueList is what makes the inherited Edit act: it steps through the two values of GetValues,
// so the edit gesture toggles the property.
TPropertyAttributes TBoolProperty::GetAttributes() {
    return AttributeSet(paMultiSelect, paValueList, paSortList, paRevertable);
}

std::string TBoolProperty::GetValue() { return GetOrdValue() ? "True" : "False"; }

void TBoolProperty::GetValues(const TGetStrProc& Proc) {
    Proc("False");
    Proc("True");
}

void TBoolProperty::SetValue(const std::string& Value) {
    // SetOrdValue turns the 1 or 0 into a real bool, because the property's kind is Boolean.
    if (System::SameText(Value, "True")) SetOrdValue(1);
    else if (System::SameText(Value, "False")) SetOrdValue(0);
    else throw EPropertyError("'" + Value + "' is not a valid Boolean value for " + GetName());
}

const TPropertyEditorClass& TMethodProperty::StaticClass() {
    static const TPropertyEditorClass Class("TMethodProperty", &TPropertyEditor::StaticClass(),
                                            &EditorFactory<TMethodProperty>);
    return Class;
}

// Compares whole method values and not handler names, so it works without a designer.
bool TMethodProperty::AllEqual() {
    for (int I = 1; I < PropCount(); ++I)
        if (!(GetMethodValueAt(I) == GetMethodValue())) return false;
    return true;
}

TPropertyAttributes TMethodProperty::GetAttributes() {
    return AttributeSet(paMultiSelect, paValueList, paSortList, paRevertable);
}

std::string TMethodProperty::GetValue() {
    const System::TMethod M = GetMethodValue();
    // A null Code means no handler is assigned, so the designer is not asked for a name.
    if (!M.Code) return "";
    // Only the designer knows the form's handler names; without one, the general text form of the
    // value is shown.
    return Designer() ? Designer()->GetMethodName(M) : System::PropValueToText(GetPropType(), M);
}

void TMethodProperty::SetValue(const std::string& Value) {
    // Handled first, because the empty text means unassign and must not reach the identifier
    // check.
    if (Value.empty()) {
        SetMethodValue(System::TMethod{});
        return;
    }
    if (!Classes::IsValidIdent(Value)) throw EPropertyError("'" + Value + "' is not a valid method name");
    if (!Designer()) throw EPropertyError("No form designer to make the handler " + Value);
    // Reached only with a valid identifier, so no handler is made for a bad name. CreateMethod
    // runs once and its result goes to every selected component, which then share the handler.
    SetMethodValue(Designer()->CreateMethod(Value, GetPropType()));
}

const TPropertyEditorClass& TComponentNameProperty::StaticClass() {
    static const TPropertyEditorClass Class("TComponentNameProperty", &TStringProperty::StaticClass(),
                                            &EditorFactory<TComponentNameProperty>);
    return Class;
}

// The empty set drops the inherited paMultiSelect, which keeps one name from being written to
// several components, and paRevertable with it.
TPropertyAttributes TComponentNameProperty::GetAttributes() { return 0; }

// Tighter than the 255 inherited from TStringProperty.
int TComponentNameProperty::GetEditLimit() { return 63; }

}  // namespace DsgnIntf
