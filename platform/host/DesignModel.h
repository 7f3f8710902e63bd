#pragma once
// The model behind the visual designer: the form being designed (a TFormDesigner, the same form
// model and file the command-line verbs use), which of its components are selected, where each
// sits, and the history of its changes. Every change of the form goes through here and is one
// step of the history; the windows only show the model and turn the user's gestures into calls.
// Nothing here needs a display.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/designer/PropertyEditor.h"
#include "platform/host/FormDesigner.h"
#include "platform/host/UndoHistory.h"
#include "platform/rtl/Component.h"

namespace Host {

// The two pages of the inspector: events are the properties of method type.
enum class TInspectorPage { Properties, Events };

// What a listener is told has changed.
enum class TDesignChange {
    Form,       // the form itself: a new or opened form, an edit, an undo (components may be new objects)
    Selection,  // only which components are selected
    File,       // only the file name or whether there are unsaved changes
};

class TDesignModel {
public:
    // Starts with a new form (New()).
    TDesignModel();

    // A new form, named after Path's file name when that is an identifier, else Form1; saving
    // makes it the new file Path (nothing set when Path is empty), and refuses to replace a file
    // that is there by then.
    void New(const std::string& Path = "");
    // Opens the form file at Path. Throws EFormError naming the file and line, and then changes
    // nothing. Components the file does not place are given free places on the form.
    void Open(const std::string& Path);
    // No form any more (File, Close).
    void Close();
    bool HasForm() const { return FForm != nullptr; }

    // The form. Undo and Redo rebuild it, so component pointers are good until the next Form change.
    TFormDesigner& Form() const;
    std::string FormName() const;
    const std::string& FileName() const { return FFileName; }
    // The form's components, in the form file's order.
    std::vector<Classes::TComponent*> Components() const;
    // Where C sits; every component of the model's form has a place.
    TDesignPosition PositionOf(const Classes::TComponent& C) const;
    // The component whose picture (of Width x Height at its position) holds the point, topmost first.
    Classes::TComponent* ComponentAt(int X, int Y, int Width, int Height) const;

    // The selection; empty means the form itself.
    const std::vector<Classes::TComponent*>& Selection() const { return FSelection; }
    bool IsSelected(const Classes::TComponent& C) const;
    // Selects C alone; null selects the form itself.
    void Select(Classes::TComponent* C);
    // Adds C to the selection or takes it out (Shift+click).
    void ToggleSelected(Classes::TComponent& C);
    void SelectAll();

    // What the inspector edits: the selection, or the form's root when nothing is selected.
    std::vector<Classes::TComponent*> Inspected() const;
    // The inspector's heading: "Dowser1: TDowser", "2 components", "Form1: TForm1".
    std::string InspectedText() const;
    // The editors the inspector lists on Page for what is inspected, in the published-property
    // table's order; with several components only those whose editors allow multi-selection.
    std::vector<std::unique_ptr<DsgnIntf::TPropertyEditor>> Editors(TInspectorPage Page) const;
    // True when the property differs from its default (the form file stores it) on any of the
    // editor's components: the inspector shows it in bold.
    bool DiffersFromDefault(DsgnIntf::TPropertyEditor& Editor) const;
    // The text that reverts the editor's property: its value on a newly made component of the
    // class, as the same editor shows it. Nothing when that cannot be known.
    std::optional<std::string> RevertText(DsgnIntf::TPropertyEditor& Editor) const;

    // Changes; each is one step of the history.
    // Puts a new component of ClassName at Where with the next free name and selects it.
    Classes::TComponent& Add(const std::string& ClassName, TDesignPosition Where);
    // Deletes the selected components; the form itself is then selected.
    void DeleteSelection();
    // Moves the selected components together by DX, DY, as far as the form's top and left edges allow.
    void MoveSelection(int DX, int DY);
    // Runs Edit, an editor's change of the form (SetValue, Edit, a revert), as one step; none
    // is recorded when the form comes out as it was. When Edit throws, or leaves a name the form
    // refuses (TFormDesigner::CheckName), the form is put back as it was and the error passes on.
    void Change(const std::function<void()>& Edit);

    // The selected components as form-file text (object blocks), for the clipboard; empty when
    // nothing is selected.
    std::string CopyText() const;
    // Adds the components that Text's object blocks describe, each under the next free name of
    // its class and moved by a grid step from where it was, as one step, and selects them.
    // Throws EFormError naming the line when Text is no object blocks, changing nothing.
    void Paste(const std::string& Text);

    bool CanUndo() const { return FHistory.CanUndo(); }
    bool CanRedo() const { return FHistory.CanRedo(); }
    // Go back or forward one step. A step that cannot be rebuilt (its class no longer loaded,
    // say) throws EFormError and leaves the form and the history as they were.
    void Undo();
    void Redo();

    // True when the form differs from what was last opened or saved (or is new and not empty).
    bool IsModified() const;
    // True when the editor's property names a directory (its name ends in Dir, Directory or Folder) that is not
    // there: the inspector accepts such a value and marks it.
    bool NamesMissingDirectory(DsgnIntf::TPropertyEditor& Editor) const;
    // Saves to FileName(); throws when there is none or the file cannot be written.
    void Save();
    void SaveAs(const std::string& Path);

    // Called after every change, with what changed.
    void Subscribe(std::function<void(TDesignChange)> Listener);

private:
    TDesignState Capture() const;
    // Rebuilds the form as State has it; throws, changing nothing, when that fails.
    void Restore(const TDesignState& State);
    void SetForm(std::unique_ptr<TFormDesigner> Form, const std::string& Path);
    void PlaceUnplaced();
    void Notify(TDesignChange Change);
    void Record(TDesignState Before);

    std::unique_ptr<TFormDesigner> FForm;
    std::string FFileName;
    std::string FSavedText;  // the form's text as last opened or saved; empty for a new form
    std::vector<Classes::TComponent*> FSelection;
    TUndoHistory FHistory;
    std::vector<std::function<void(TDesignChange)>> FListeners;
};

}  // namespace Host
