#include "platform/host/DesignModel.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/designer/StandardEditors.h"
#include "platform/host/Inspector.h"
#include "platform/rtl/MetaClass.h"

namespace Host {

namespace {

// Where components the form file does not place are put: a grid of cells from the top left.
// How far a pasted component sits from the one it was copied from.
constexpr int PasteOffset = 8;
// Where components the form file does not place are put: a grid of cells from the top left.
constexpr int CellLeft = 16, CellTop = 16, CellWidth = 56, CellHeight = 64, CellsPerRow = 6;

bool IsEvent(const DsgnIntf::TPropertyEditor& E) { return E.GetPropType().Kind == System::TTypeKind::Method; }

}  // namespace

// A model has a form from the start; nobody can have subscribed yet, so this first notification
// reaches no one.
TDesignModel::TDesignModel() { New(); }

void TDesignModel::New(const std::string& Path) {
    std::string Name = Path.empty() ? "" : std::filesystem::path(Path).stem().string();
    // A path ending in Main.form gives the form Main of class TMain; a stem that is no identifier
    // falls back to Form1.
    if (!Classes::IsValidIdent(Name)) Name = "Form1";
    auto Form = std::make_unique<TFormDesigner>(Name, "T" + Name);
    if (!Path.empty()) Form->ExpectNoFileAt(Path);
    SetForm(std::move(Form), Path);
}

void TDesignModel::Open(const std::string& Path) {
    // Read whole before anything is replaced: a form that does not read changes nothing.
    std::unique_ptr<TFormDesigner> Form = TFormDesigner::Open(Path);
    SetForm(std::move(Form), Path);
}

void TDesignModel::Close() {
    // The selection points into the form, so it goes first. Listeners stay subscribed.
    FSelection.clear();
    FForm.reset();
    FFileName.clear();
    FSavedText.clear();
    FHistory.Clear();
    Notify(TDesignChange::Form);
}

// New and Open both end here. The order matters: places are given before the saved text is taken,
// and listeners are told last, when all fields agree.
void TDesignModel::SetForm(std::unique_ptr<TFormDesigner> Form, const std::string& Path) {
    FSelection.clear();
    FForm = std::move(Form);
    FFileName = Path;
    FHistory.Clear();
    PlaceUnplaced();
    // Placing what the file left unplaced is no change of the user's: the form reads as opened.
    FSavedText = Capture().FormText;
    Notify(TDesignChange::Form);
}

void TDesignModel::PlaceUnplaced() {
    // A cell is taken when a component lies less than one cell away in both directions: one at
    // (40, 16) blocks the cells at 16 and at 72.
    auto Taken = [this](int Left, int Top) {
        for (Classes::TComponent* C : Components())
            if (const auto P = FForm->Position(*C))
                if (std::abs(P->Left - Left) < CellWidth && std::abs(P->Top - Top) < CellHeight) return true;
        return false;
    };
    // Cell only grows, so no cell is tried twice, and rows continue downwards until one is free.
    // Cell 7 is column 1, row 1: Left 72, Top 80.
    int Cell = 0;
    for (Classes::TComponent* C : Components()) {
        if (FForm->Position(*C)) continue;
        int Left = 0, Top = 0;
        do {
            Left = CellLeft + (Cell % CellsPerRow) * CellWidth;
            Top = CellTop + (Cell / CellsPerRow) * CellHeight;
            ++Cell;
        } while (Taken(Left, Top));
        FForm->SetPosition(*C, {Left, Top});
    }
}

TFormDesigner& TDesignModel::Form() const {
    if (!FForm) throw std::logic_error("no form is open");
    return *FForm;
}

std::string TDesignModel::FormName() const { return FForm ? FForm->Root().GetName() : ""; }

std::vector<Classes::TComponent*> TDesignModel::Components() const {
    std::vector<Classes::TComponent*> Out;
    if (!FForm) return Out;
    for (int I = 0; I < FForm->Root().ComponentCount(); ++I) Out.push_back(FForm->Root().Components(I));
    return Out;
}

TDesignPosition TDesignModel::PositionOf(const Classes::TComponent& C) const {
    return Form().Position(C).value_or(TDesignPosition{});
}

Classes::TComponent* TDesignModel::ComponentAt(int X, int Y, int Width, int Height) const {
    const std::vector<Classes::TComponent*> All = Components();
    // Later components are drawn over earlier ones.
    for (auto It = All.rbegin(); It != All.rend(); ++It) {
        const TDesignPosition P = PositionOf(**It);
        // The right and bottom edges are outside, so pictures that touch never both claim a point.
        if (X >= P.Left && X < P.Left + Width && Y >= P.Top && Y < P.Top + Height) return *It;
    }
    return nullptr;
}

bool TDesignModel::IsSelected(const Classes::TComponent& C) const {
    return std::find(FSelection.begin(), FSelection.end(), &C) != FSelection.end();
}

void TDesignModel::Select(Classes::TComponent* C) {
    FSelection.clear();
    if (C) FSelection.push_back(C);
    Notify(TDesignChange::Selection);
}

void TDesignModel::ToggleSelected(Classes::TComponent& C) {
    const auto It = std::find(FSelection.begin(), FSelection.end(), &C);
    if (It != FSelection.end()) FSelection.erase(It);
    else FSelection.push_back(&C);
    Notify(TDesignChange::Selection);
}

void TDesignModel::SelectAll() {
    FSelection = Components();
    Notify(TDesignChange::Selection);
}

std::vector<Classes::TComponent*> TDesignModel::Inspected() const {
    if (!FForm) return {};
    if (FSelection.empty()) return {&FForm->Root()};
    return FSelection;
}

std::string TDesignModel::InspectedText() const {
    const std::vector<Classes::TComponent*> Shown = Inspected();
    if (Shown.empty()) return "";
    if (Shown.size() > 1) return std::to_string(Shown.size()) + " components";
    // The root is shown under the class name the form holds for it, not the object's own
    // ClassName().
    const std::string Class = Shown.front() == &FForm->Root() ? FForm->RootClassName() : Shown.front()->ClassName();
    return Shown.front()->GetName() + ": " + Class;
}

std::vector<std::unique_ptr<DsgnIntf::TPropertyEditor>> TDesignModel::Editors(TInspectorPage Page) const {
    std::vector<std::unique_ptr<DsgnIntf::TPropertyEditor>> Out;
    if (!FForm) return Out;
    // Both pages split the same list by one test, so an editor appears on exactly one of them.
    for (auto& E : InspectorEditors(*FForm, Inspected()))
        if (IsEvent(*E) == (Page == TInspectorPage::Events)) Out.push_back(std::move(E));
    return Out;
}

bool TDesignModel::DiffersFromDefault(DsgnIntf::TPropertyEditor& Editor) const {
    for (int I = 0; I < Editor.PropCount(); ++I) {
        // Objects that are not components are passed over; an editor with nothing else never
        // counts as differing.
        const auto* C = dynamic_cast<const Classes::TComponent*>(Editor.GetComponent(I));
        if (!C) continue;
        const System::TPropInfo* P = C->ClassType().FindProperty(Editor.GetPropInfo().Name);
        TFormValue Unused;
        if (P && StoredValue(*P, *C, *FForm, Unused)) return true;
    }
    return false;
}

// Goes by the editor's first component and needs an open form.
std::optional<std::string> TDesignModel::RevertText(DsgnIntf::TPropertyEditor& Editor) const {
    const auto* C = dynamic_cast<const Classes::TComponent*>(Editor.GetComponent(0));
    if (!C || !C->ClassType().CanCreate()) return std::nullopt;
    // A fresh component's value, read by an editor of the same class: exactly what SetValue takes.
    std::unique_ptr<Classes::TComponent> Fresh(C->ClassType().Create(nullptr));
    try {
        auto FreshEditor = InspectorEditor(*FForm, {Fresh.get()}, std::string(Editor.GetPropInfo().Name));
        // Another editor class might write the same value differently, so its text is not offered.
        if (FreshEditor->ClassName() != Editor.ClassName()) return std::nullopt;
        return FreshEditor->GetValue();
    } catch (const DsgnIntf::EPropertyError&) {
        return std::nullopt;
    }
}

Classes::TComponent& TDesignModel::Add(const std::string& ClassName, TDesignPosition Where) {
    // Taken before the component exists, so that undoing also brings back the earlier selection.
    TDesignState Before = Capture();
    Classes::TComponent& C = Form().AddComponent(ClassName);
    FForm->SetPosition(C, {std::max(0, Where.Left), std::max(0, Where.Top)});
    FSelection = {&C};
    Record(std::move(Before));
    return C;
}

void TDesignModel::DeleteSelection() {
    if (FSelection.empty()) return;
    TDesignState Before = Capture();
    // Capture has already read the selected names; the list is emptied before the components are
    // deleted, so FSelection never points at a dead one.
    const std::vector<Classes::TComponent*> Gone = std::move(FSelection);
    FSelection.clear();
    for (Classes::TComponent* C : Gone) FForm->DeleteComponent(*C);
    Record(std::move(Before));
}

void TDesignModel::MoveSelection(int DX, int DY) {
    if (FSelection.empty()) return;
    // The selection moves as one: it keeps its shape when one of them reaches an edge.
    for (Classes::TComponent* C : FSelection) {
        const TDesignPosition P = PositionOf(*C);
        // The component nearest the edge limits all: with Lefts 10 and 40, a DX of -25 becomes
        // -10, giving 0 and 30.
        DX = std::max(DX, -P.Left);
        DY = std::max(DY, -P.Top);
    }
    if (DX == 0 && DY == 0) return;
    TDesignState Before = Capture();
    for (Classes::TComponent* C : FSelection) {
        const TDesignPosition P = PositionOf(*C);
        FForm->SetPosition(*C, {P.Left + DX, P.Top + DY});
    }
    Record(std::move(Before));
}

void TDesignModel::Change(const std::function<void()>& Edit) {
    TDesignState Before = Capture();
    try {
        Edit();
        // An editor may rename a component to what no form file could hold again.
        FForm->CheckName(FForm->Root().GetName(), &FForm->Root());
        for (Classes::TComponent* C : Components()) FForm->CheckName(C->GetName(), C);
    } catch (...) {
        // A value refused halfway (the second of two components, say) must not stay half set.
        if (Capture() != Before) Restore(Before);
        throw;
    }
    Record(std::move(Before));
}

// Call it once the change is complete: it compares the form as it is now with Before. Without a
// difference listeners still hear of a selection change, but the history stays as it was.
void TDesignModel::Record(TDesignState Before) {
    if (Capture() == Before) {
        Notify(TDesignChange::Selection);
        return;
    }
    FHistory.Changed(std::move(Before));
    Notify(TDesignChange::Form);
}

void TDesignModel::Undo() {
    if (!CanUndo()) return;
    const TDesignState Target = FHistory.Undo(Capture());
    try {
        Restore(Target);
    } catch (const std::exception& E) {
        FHistory.Redo(Target);  // the step stays where it was, to be tried again
        throw EFormError(std::string("Cannot undo: ") + E.what());
    }
}

void TDesignModel::Redo() {
    if (!CanRedo()) return;
    const TDesignState Target = FHistory.Redo(Capture());
    try {
        Restore(Target);
    } catch (const std::exception& E) {
        FHistory.Undo(Target);
        throw EFormError(std::string("Cannot redo: ") + E.what());
    }
}

std::string TDesignModel::CopyText() const {
    if (FSelection.empty()) return "";
    const TFormObject Tree = FForm->Store();
    std::string Out;
    for (const TFormObject& Child : Tree.Children)
        for (const Classes::TComponent* C : FSelection)
            if (C->GetName() == Child.Name) Out += FormatForm(Child);
    return Out;
}

void TDesignModel::Paste(const std::string& Text) {
    // The blocks are read as the children of a root of their own, so one grammar serves both.
    const TFormObject Pasted = ParseForm("object Clipboard: TClipboard\n" + Text + "\nend\n", "the clipboard");
    if (Pasted.Children.empty()) throw EFormError("The clipboard holds no components");
    TDesignState Before = Capture();
    TFormObject Tree = FForm->Store();
    const auto Taken = [&](const std::string& Name) {
        if (System::SameText(Name, Tree.Name)) return true;
        for (const TFormObject& C : Tree.Children)
            if (System::SameText(Name, C.Name)) return true;
        return false;
    };
    std::vector<std::string> Names;
    for (TFormObject Child : Pasted.Children) {
        const std::string Stem = Child.ClassName.size() > 1 && (Child.ClassName[0] == 'T' || Child.ClassName[0] == 't')
                                     ? Child.ClassName.substr(1) : Child.ClassName;
        int N = 1;
        while (Taken(Stem + std::to_string(N))) ++N;
        Child.Name = Stem + std::to_string(N);
        for (TFormProperty& P : Child.Properties)
            if (auto* V = std::get_if<int32_t>(&P.Value); V && (System::SameText(P.Name, "Left") || System::SameText(P.Name, "Top")))
                *V += PasteOffset;
        Names.push_back(Child.Name);
        Tree.Children.push_back(std::move(Child));
    }
    std::unique_ptr<TFormDesigner> Form = FForm->Rebuilt(Tree, FFileName);
    FForm = std::move(Form);
    FSelection.clear();
    for (const std::string& Name : Names)
        if (Classes::TComponent* C = FForm->FindComponent(Name)) FSelection.push_back(C);
    PlaceUnplaced();
    Record(std::move(Before));
}

TDesignState TDesignModel::Capture() const {
    TDesignState S;
    if (!FForm) return S;
    S.FormText = FormatForm(FForm->Store());
    // Names rather than pointers, because pointers do not outlive a rebuild.
    for (Classes::TComponent* C : FSelection) S.Selection.push_back(C->GetName());
    return S;
}

void TDesignModel::Restore(const TDesignState& State) {
    // The new components replace the old ones wholesale, once all of them could be made.
    std::unique_ptr<TFormDesigner> Form = FForm->Rebuilt(ParseForm(State.FormText, FFileName), FFileName);
    FSelection.clear();
    FForm = std::move(Form);
    for (const std::string& Name : State.Selection)
        if (Classes::TComponent* C = FForm->FindComponent(Name)) FSelection.push_back(C);
    Notify(TDesignChange::Form);
}

// Compares text, not a flag, so undoing back to the saved state makes the form unmodified again.
// Each call writes out the whole form.
bool TDesignModel::IsModified() const { return FForm && Capture().FormText != FSavedText; }

bool TDesignModel::NamesMissingDirectory(DsgnIntf::TPropertyEditor& Editor) const {
    const std::string Name(Editor.GetPropInfo().Name);
    const auto EndsWith = [&](std::string_view End) {
        return Name.size() >= End.size() && System::SameText(std::string_view(Name).substr(Name.size() - End.size()), End);
    };
    if (!EndsWith("Dir") && !EndsWith("Directory") && !EndsWith("Folder")) return false;
    if (!Editor.AllEqual()) return false;
    const std::string Value = Editor.GetValue();
    std::error_code Error;
    return !Value.empty() && !std::filesystem::is_directory(Value, Error);
}

void TDesignModel::Save() {
    if (FFileName.empty()) throw EFormError("The form " + FormName() + " has no file name yet");
    SaveAs(FFileName);
}

void TDesignModel::SaveAs(const std::string& Path) {
    // Comes first: if saving throws, the file name and saved text stay as they were and the form
    // still counts as modified. The history is kept, so one can undo past a save.
    Form().Save(Path);
    FFileName = Path;
    FSavedText = Capture().FormText;
    Notify(TDesignChange::File);
}

void TDesignModel::Subscribe(std::function<void(TDesignChange)> Listener) { FListeners.push_back(std::move(Listener)); }

// Listeners run at once, in the order they subscribed. One must not call Subscribe from inside its
// call, as the growing list would upset this loop.
void TDesignModel::Notify(TDesignChange Change) {
    for (const auto& L : FListeners) L(Change);
}

}  // namespace Host
