#pragma once
// FileCtrl: the drive box and the directory list, which work together with a label to let the
// user walk the directory tree.

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

namespace FileCtrl {

class TDriveComboBox;

// A list of the current directory's ancestors (the root, then each level, indented, as open
// folders), the directory itself last among them and selected, then its subdirectories (closed
// folders, in name order, hidden ones left out). A double click on an entry, or Enter on the
// selected one, opens it: it becomes the current directory.
class TDirectoryListBox : public Controls::TWinControl {
public:
    // A list of 145x97 showing the current working directory.
    explicit TDirectoryListBox(Classes::TComponent* AOwner);
    ~TDirectoryListBox() override;

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // The current directory, always an existing absolute directory. Setting it expands the text
    // as ExpandDirectory does: empty is the current working directory, a relative path counts
    // from it, and a path that does not exist gives its nearest existing ancestor.
    const std::string& GetDirectory() const { return FDirectory; }
    void SetDirectory(const std::string& Value);

    // The label that shows the current directory, from the moment it is linked; a path too
    // wide for the label is shortened in the middle with "...". Null unlinks.
    StdCtrls::TLabel* GetDirLabel() const { return FDirLabel; }
    void SetDirLabel(StdCtrls::TLabel* Value);

    // The entries as shown: names, the root as "/".
    const std::vector<std::string>& Items() const { return FNames; }
    // The selected entry (the current directory unless the user moved the selection).
    int GetItemIndex() const;
    void SetItemIndex(int Index);
    // The full path an entry opens.
    std::string GetItemPath(int Index) const;
    // Opens the entry: its path becomes the current directory.
    void OpenItem(int Index);
    // Where an entry is drawn, in the list's own coordinates (0,0 is its top-left corner);
    // empty when the entry is scrolled out of sight.
    Controls::TRect ItemRect(int Index) const;
    int ItemHeight() const;

    // Called by the drive box that links this list.
    TDriveComboBox* GetDriveCombo() const { return FDriveCombo; }

protected:
    void Notification(Controls::TControl* AControl) override;

private:
    friend class TDriveComboBox;
    void ReadDirectory();
    void UpdateLabel();

    std::string FDirectory;
    std::vector<std::string> FNames;
    int FCurrentLevel = 0;  // index of the current directory among the entries
    StdCtrls::TLabel* FDirLabel = nullptr;
    TDriveComboBox* FDriveCombo = nullptr;
};

// A drop-down list of the drives (GetDrives: "/" first). Choosing one moves the linked
// directory list to its root; the box follows the list onto the drive of its directory.
class TDriveComboBox : public Controls::TWinControl {
public:
    // A box of 145x19 on the drive of the current working directory.
    explicit TDriveComboBox(Classes::TComponent* AOwner);
    ~TDriveComboBox() override;

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // The drives listed, read once when the box is made.
    const std::vector<std::string>& Drives() const { return FDrives; }
    // The selected drive; setting it moves the linked list to that root (if it differs).
    const std::string& GetDrive() const { return FDrive; }
    void SetDrive(const std::string& Value);

    // The directory list this box drives; null unlinks.
    TDirectoryListBox* GetDirList() const { return FDirList; }
    void SetDirListBox(TDirectoryListBox* Value);

protected:
    void Notification(Controls::TControl* AControl) override;

private:
    friend class TDirectoryListBox;
    static void Chosen(Fl_Widget* Widget, void* Box);
    // Shows Dir's drive as the selection without moving the list.
    void FollowDirectory(const std::string& Dir);
    void SelectDrive(const std::string& Drive);

    std::vector<std::string> FDrives;
    std::string FDrive;
    TDirectoryListBox* FDirList = nullptr;
    struct TMenu;
    std::unique_ptr<TMenu> FMenu;  // the drop-down's items, which point into FDrives
};

}  // namespace FileCtrl
