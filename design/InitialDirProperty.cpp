/*
 * Edits a directory-valued string property through a selection dialog: the current value seeds the
 * dialog, and an accepted choice goes back through SetValue.
 */
#include "design/InitialDirProperty.h"

#include <memory>

#include "design/SelectDirectoryDialog.h"
#include "platform/vcl/Forms.h"

namespace Dowser {

TInitialDirProperty::TInitialDirProperty(DsgnIntf::IFormDesigner* Designer,
                                         std::vector<Classes::TPersistent*> Components,
                                         const System::TPropInfo& Prop)
    : TStringProperty(Designer, std::move(Components), Prop) {}

const DsgnIntf::TPropertyEditorClass& TInitialDirProperty::StaticClass() {
    // Built on the first call, which runs the parent's StaticClass first, so the parent's record
    // exists whatever the order of static initialisation.
    static const DsgnIntf::TPropertyEditorClass Class("TInitialDirProperty", &TStringProperty::StaticClass(),
                                                      &DsgnIntf::EditorFactory<TInitialDirProperty>);
    return Class;
}

void TInitialDirProperty::Edit() {
    // The dialog is freed on every way out, an exception from SetValue included.
    std::unique_ptr<TSelectDirectoryDialog> Dialog(new TSelectDirectoryDialog(Forms::Application));
    Dialog->InitialDir(GetValue());
    // When Execute returns false, SetValue is not called and the property keeps its value.
    if (Dialog->Execute()) SetValue(Dialog->SelectedDir());
}

DsgnIntf::TPropertyAttributes TInitialDirProperty::GetAttributes() {
    return DsgnIntf::AttributeSet(DsgnIntf::paDialog, DsgnIntf::paRevertable);
}

}  // namespace Dowser
