#pragma once
// The inspector's editors for the other published kinds, and for a component's Name.

#include "platform/designer/StringProperty.h"
#include "platform/rtl/Exception.h"

namespace DsgnIntf {

// Raised when a text is not a value the property can take.
class EPropertyError : public SysUtils::Exception {
public:
    using SysUtils::Exception::Exception;
};

// 32-bit integers, as decimal text.
class TIntegerProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    static const TPropertyEditorClass& StaticClass();

    bool AllEqual() override;
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
};

// Booleans: a value list of False and True (matched without regard to case).
class TBoolProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    static const TPropertyEditorClass& StaticClass();

    bool AllEqual() override;
    TPropertyAttributes GetAttributes() override;
    std::string GetValue() override;
    void GetValues(const TGetStrProc& Proc) override;
    void SetValue(const std::string& Value) override;
};

// Events: the value is the name of the form's handler, empty when unassigned.
class TMethodProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    static const TPropertyEditorClass& StaticClass();

    bool AllEqual() override;
    TPropertyAttributes GetAttributes() override;
    std::string GetValue() override;
    // An identifier names the handler (made by the designer when new); empty unassigns.
    void SetValue(const std::string& Value) override;
};

// A component's Name: unique within the form, so never offered for several components at once.
class TComponentNameProperty : public TStringProperty {
public:
    using TStringProperty::TStringProperty;
    static const TPropertyEditorClass& StaticClass();

    TPropertyAttributes GetAttributes() override;
    int GetEditLimit() override;
};

}  // namespace DsgnIntf
