#pragma once
// One page of the Object Inspector: a two-column list of names and values, one row a property
// editor, in the published-property table's order. The editors decide everything: the text
// shown is the editor's value text (bold when not the default; red with a note when it names a
// directory that is not there); clicking a value edits it in place (Enter or leaving the box
// commits, Escape reverts, a refused value shows the editor's error and changes nothing); a
// value list offers its values in a drop-down, a Boolean only False and True; a dialog property
// shows a "..." button that runs the editor's Edit. Up and Down move between the rows, Tab goes
// into the value, Shift+Tab back to the names. The line between the columns can be dragged.
// The context menu holds Revert and Copy.

#include <memory>
#include <string>
#include <vector>

#include <FL/Fl_Group.H>

#include "platform/designer/PropertyEditor.h"
#include "platform/host/DesignModel.h"

class Fl_Choice;
class Fl_Input;
class Fl_Input_Choice;
class Fl_Button;

namespace Ide {

class TPropertyGrid : public Fl_Group {
public:
    TPropertyGrid(int X, int Y, int W, int H, Host::TDesignModel& Model, Host::TInspectorPage Page);

    // Rebuilds the rows from the model's editors; the row selected before stays selected.
    void Refresh();
    // The rows as text, "Name<TAB>Value" a line: what Copy puts on the clipboard.
    std::string Text() const;
    // Commits what was typed into the in-place editor and not yet committed.
    void CommitPending();

    static constexpr int RowHeight = 20;

protected:
    void draw() override;
    int handle(int Event) override;
    void resize(int X, int Y, int W, int H) override;

private:
    struct TRow {
        std::string Name;
        std::string Value;
        bool Bold = false;
        bool MissingDirectory = false;
        bool Boolean = false;
        DsgnIntf::TPropertyAttributes Attributes = 0;
    };
    class TValueInput;

    int SplitX() const { return x() + FSplit; }
    int RowAt(int Y) const;
    int SelectedRow() const;
    // Selects a row and opens its in-place editor; with FocusValue the keyboard goes to it,
    // else it stays on the names.
    void SelectRow(int Row, bool FocusValue = true);
    void PlaceEditors();
    // Writes Text through the selected row's editor, as one change of the form.
    void Commit(const std::string& Text);
    // Handles a key that moves between rows or into the value; true when it did.
    bool NavigationKey(bool InValue);
    void RunDialog();
    void ContextMenu();
    // Runs Change on the editor of the selected row inside the model's undo step, showing a refusal.
    void Apply(const std::function<void(DsgnIntf::TPropertyEditor&)>& Change);
    DsgnIntf::TPropertyEditor* SelectedEditor() const;

    static void InputDone(Fl_Widget* Input, void* Self);
    static void ChoiceDone(Fl_Widget* Choice, void* Self);
    static void BooleanDone(Fl_Widget* Choice, void* Self);
    static void DialogClicked(Fl_Widget* Button, void* Self);

    Host::TDesignModel& FModel;
    Host::TInspectorPage FPage;
    std::vector<std::unique_ptr<DsgnIntf::TPropertyEditor>> FEditors;
    std::vector<TRow> FRows;
    std::string FSelectedName;
    int FSplit;                // the names column's width
    bool FDraggingSplit = false;
    TValueInput* FInput;
    Fl_Input_Choice* FChoice;  // a value list one may also type into
    Fl_Choice* FBoolean;       // False or True, nothing else
    Fl_Button* FDialogButton;
};

}  // namespace Ide
