#pragma once
// One page of the Object Inspector: a two-column list of names and values, one row a property
// editor, in the published-property table's order. The editors decide everything: the text
// shown is the editor's value text (bold when not the default); clicking a value edits it in
// place (Enter commits, Escape reverts, a refused value shows the editor's error and changes
// nothing); a value list offers its values in a drop-down; a dialog property shows a "..."
// button that runs the editor's Edit. The context menu holds Revert and Copy.

#include <memory>
#include <string>
#include <vector>

#include <FL/Fl_Group.H>

#include "platform/designer/PropertyEditor.h"
#include "platform/host/DesignModel.h"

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
        DsgnIntf::TPropertyAttributes Attributes = 0;
    };

    int SplitX() const { return x() + w() / 2; }
    int RowAt(int Y) const;
    // Selects a row and opens its in-place editor.
    void SelectRow(int Row);
    void PlaceEditors();
    // Writes Text through the selected row's editor, as one change of the form.
    void Commit(const std::string& Text);
    void RunDialog();
    void ContextMenu();
    // Runs Change on the editor of the selected row inside the model's undo step, showing a refusal.
    void Apply(const std::function<void(DsgnIntf::TPropertyEditor&)>& Change);
    DsgnIntf::TPropertyEditor* SelectedEditor() const;

    static void InputDone(Fl_Widget* Input, void* Self);
    static void ChoiceDone(Fl_Widget* Choice, void* Self);
    static void DialogClicked(Fl_Widget* Button, void* Self);

    Host::TDesignModel& FModel;
    Host::TInspectorPage FPage;
    std::vector<std::unique_ptr<DsgnIntf::TPropertyEditor>> FEditors;
    std::vector<TRow> FRows;
    std::string FSelectedName;
    Fl_Input* FInput;
    Fl_Input_Choice* FChoice;
    Fl_Button* FDialogButton;
};

}  // namespace Ide
