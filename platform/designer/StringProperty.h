#pragma once
// TStringProperty: the editor of string properties; the text is the value itself.

#include "platform/designer/PropertyEditor.h"

namespace DsgnIntf {

class TStringProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;

    static const TPropertyEditorClass& StaticClass();

    // True when every component holds the same text.
    bool AllEqual() override;
    int GetEditLimit() override;
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
};

}  // namespace DsgnIntf
