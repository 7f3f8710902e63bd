/*
 * Builds a directory picker window in code and runs it modally. The constructor creates the
 * controls and chains them, drive box to directory list to path label, so a choice in one is
 * passed on to the next. Execute loads the list from FInitialDir, waits for the user, and leaves
 * the outcome in FSelectedDir. Both fields are also published, so the object model can reach them
 * by property name.
 */
#include "design/SelectDirectoryDialog.h"

#include "platform/rtl/MetaClass.h"

namespace Dowser {

TSelectDirectoryDialog::TSelectDirectoryDialog(Classes::TComponent* AOwner) : Forms::TForm(AOwner, Forms::CreateNew) {
    SetLeft(200);
    SetTop(128);
    SetBorderStyle(3);
    SetCaption("Select Directory");
    // The rows are placed by hand within this height: drive box from 0, list from 20, status panel
    // from 130, buttons from 151 to 176. Changing one height means moving the rows below it.
    SetClientHeight(179);
    SetClientWidth(283);

    FStatusPanel = new ExtCtrls::TPanel(this);
    FStatusPanel->SetParent(this);
    FStatusPanel->SetLeft(0);
    FStatusPanel->SetTop(130);
    FStatusPanel->SetWidth(281);
    FStatusPanel->SetHeight(20);
    FStatusPanel->SetBevelOuter(1);
    FStatusPanel->SetTabOrder(4);

    FDirLabel = new StdCtrls::TLabel(this);
    // The dialog owns the label but the panel is its parent, so the 4, 4 position counts from the
    // panel's corner.
    FDirLabel->SetParent(FStatusPanel);
    FDirLabel->SetLeft(4);
    FDirLabel->SetTop(4);
    FDirLabel->SetWidth(183);
    FDirLabel->SetHeight(13);
    FDirLabel->SetCaption("");

    FDirList = new FileCtrl::TDirectoryListBox(this);
    FDirList->SetParent(this);
    FDirList->SetLeft(0);
    FDirList->SetTop(20);
    FDirList->SetWidth(281);
    FDirList->SetHeight(111);
    // The link needs an existing label, which is why the label is made before the list; the drive
    // box below needs the list in the same way.
    FDirList->SetDirLabel(FDirLabel);
    FDirList->SetTabOrder(1);

    FDriveCombo = new FileCtrl::TDriveComboBox(this);
    FDriveCombo->SetParent(this);
    FDriveCombo->SetLeft(0);
    FDriveCombo->SetTop(0);
    FDriveCombo->SetWidth(281);
    FDriveCombo->SetHeight(19);
    FDriveCombo->SetDirListBox(FDirList);
    FDriveCombo->SetTabOrder(0);

    FOKButton = new Buttons::TBitBtn(this);
    FOKButton->SetParent(this);
    FOKButton->SetLeft(127);
    FOKButton->SetTop(151);
    FOKButton->SetWidth(75);
    FOKButton->SetHeight(25);
    FOKButton->SetTabOrder(2);
    FOKButton->SetKind(1);

    FCancelButton = new Buttons::TBitBtn(this);
    FCancelButton->SetParent(this);
    FCancelButton->SetLeft(207);
    FCancelButton->SetTop(151);
    FCancelButton->SetWidth(75);
    FCancelButton->SetHeight(25);
    FCancelButton->SetTabOrder(3);
    FCancelButton->SetKind(2);
}

TSelectDirectoryDialog::~TSelectDirectoryDialog() {
    // The label goes before the panel that is its parent, so it is never left inside a destroyed
    // one.
    delete FDirLabel;
    delete FOKButton;
    delete FCancelButton;
    delete FStatusPanel;
    delete FDirList;
    delete FDriveCombo;
}

// The first accessor slot reads and the second writes; the nullptr in each entry is what makes
// InitialDir write-only and SelectedDir read-only.
const System::TMetaClass& TSelectDirectoryDialog::StaticClass() {
    static const System::TMetaClass Info("TSelectDirectoryDialog", &TForm::StaticClass(),
        &System::ComponentFactory<TSelectDirectoryDialog>,
        {
            System::Published<nullptr, &TSelectDirectoryDialog::FInitialDir>("InitialDir", "", "FInitialDir"),
            System::Published<&TSelectDirectoryDialog::FSelectedDir, nullptr>("SelectedDir", "FSelectedDir", ""),
        });
    return Info;
}

const System::TMetaClass& TSelectDirectoryDialog::ClassType() const { return StaticClass(); }

bool TSelectDirectoryDialog::Execute() {
    // Set on each run, so the dialog reopens on FInitialDir and not where the user last browsed.
    FDirList->SetDirectory(FInitialDir);
    if (ShowModal() == 1) {
        FSelectedDir = FDirList->GetDirectory();
        return true;
    }
    // Clears the choice of an earlier run, so a cancelled dialog cannot hand back an old
    // directory.
    FSelectedDir = "";
    return false;
}

}  // namespace Dowser
