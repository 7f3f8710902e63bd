#pragma once
// TSelectDirectoryDialog: the modal directory picker, built in code: a drive box over a
// directory list, a status strip with the current path, and OK and Cancel.

#include <string>

#include "design/DesignApi.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FileCtrl.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace Dowser {

class DOWSER_API TSelectDirectoryDialog : public Forms::TForm {
public:
    // Builds the window and its six controls, which the dialog owns.
    explicit TSelectDirectoryDialog(Classes::TComponent* AOwner);
    // Frees the controls (label, OK, Cancel, panel, list, drive box), then the form.
    ~TSelectDirectoryDialog() override;

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // Shows the dialog on InitialDir until OK (true: SelectedDir is the directory the list
    // shows) or Cancel, Escape or the close box (false: SelectedDir is empty).
    bool Execute();

    // Published InitialDir (write-only) and SelectedDir (read-only) as C++ code reaches them:
    // straight to the fields, as the properties go.
    [[gnu::visibility("hidden")]] void InitialDir(const std::string& Value) { FInitialDir = Value; }
    [[gnu::visibility("hidden")]] const std::string& SelectedDir() const { return FSelectedDir; }

private:
    StdCtrls::TLabel* FDirLabel;
    Buttons::TBitBtn* FOKButton;
    Buttons::TBitBtn* FCancelButton;
    ExtCtrls::TPanel* FStatusPanel;
    FileCtrl::TDirectoryListBox* FDirList;
    FileCtrl::TDriveComboBox* FDriveCombo;
    std::string FInitialDir;
    std::string FSelectedDir;
};

}  // namespace Dowser
