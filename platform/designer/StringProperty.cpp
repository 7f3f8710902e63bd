/*
 * Edits string properties by passing the text through unchanged in both directions, with reads
 * taken from the first component and writes sent to all of them.
 */
#include "platform/designer/StringProperty.h"

namespace DsgnIntf {

const TPropertyEditorClass& TStringProperty::StaticClass() {
    static const TPropertyEditorClass Class("TStringProperty", &TPropertyEditor::StaticClass(),
                                            &EditorFactory<TStringProperty>);
    return Class;
}

bool TStringProperty::AllEqual() {
    // Read once and kept, so the loop fetches only the other components' values; with one
    // component the result is true.
    const std::string First = GetStrValue();
    for (int I = 1; I < PropCount(); ++I)
        if (GetStrValueAt(I) != First) return false;
    return true;
}

int TStringProperty::GetEditLimit() { return 255; }

std::string TStringProperty::GetValue() { return GetStrValue(); }

void TStringProperty::SetValue(const std::string& Value) { SetStrValue(Value); }

}  // namespace DsgnIntf
