#include "apps/ide/design/PropertyGrid.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "apps/ide/design/Designer.h"

namespace Ide {

namespace {

constexpr int TextSize = 12, ButtonWidth = 20, Pad = 4, SplitGrip = 3, MinColumn = 40;
const Fl_Color SelectedColor = fl_rgb_color(0, 0, 128), MissingColor = fl_rgb_color(176, 0, 0);
const char* const MissingNote = "(no such directory)";

bool Has(DsgnIntf::TPropertyAttributes A, DsgnIntf::TPropertyAttribute Bit) { return DsgnIntf::HasAttribute(A, Bit); }

}  // namespace

// The value box: leaving it commits what was typed, and the row keys reach the grid.
class TPropertyGrid::TValueInput : public Fl_Input {
public:
    TValueInput(int X, int Y, int W, int H, TPropertyGrid& Grid) : Fl_Input(X, Y, W, H), FGrid(Grid) {}

    int handle(int Event) override {
        if (Event == FL_KEYBOARD && FGrid.NavigationKey(true)) return 1;
        const int Used = Fl_Input::handle(Event);
        if (Event == FL_UNFOCUS && visible()) FGrid.CommitPending();
        return Used;
    }

private:
    TPropertyGrid& FGrid;
};

TPropertyGrid::TPropertyGrid(int X, int Y, int W, int H, Host::TDesignModel& Model, Host::TInspectorPage Page)
    : Fl_Group(X, Y, W, H), FModel(Model), FPage(Page), FSplit(W / 2) {
    box(FL_DOWN_BOX);
    color(FL_BACKGROUND2_COLOR);
    FInput = new TValueInput(X, Y, 10, RowHeight, *this);
    FInput->box(FL_FLAT_BOX);
    FInput->textsize(TextSize);
    FInput->when(FL_WHEN_ENTER_KEY_ALWAYS);
    FInput->callback(&TPropertyGrid::InputDone, this);
    FInput->hide();
    FChoice = new Fl_Input_Choice(X, Y, 10, RowHeight);
    FChoice->textsize(TextSize);
    FChoice->input()->when(FL_WHEN_ENTER_KEY_ALWAYS | FL_WHEN_RELEASE);  // Enter, or leaving it changed
    FChoice->callback(&TPropertyGrid::ChoiceDone, this);
    FChoice->hide();
    FBoolean = new Fl_Choice(X, Y, 10, RowHeight);
    FBoolean->textsize(TextSize);
    FBoolean->down_box(FL_FLAT_BOX);
    FBoolean->callback(&TPropertyGrid::BooleanDone, this);
    FBoolean->hide();
    FDialogButton = new Fl_Button(X, Y, ButtonWidth, RowHeight, "...");
    FDialogButton->labelsize(TextSize);
    FDialogButton->callback(&TPropertyGrid::DialogClicked, this);
    FDialogButton->clear_visible_focus();
    FDialogButton->hide();
    end();
}

void TPropertyGrid::Refresh() {
    FEditors = FModel.Editors(FPage);
    FRows.clear();
    for (auto& E : FEditors) {
        TRow Row;
        Row.Name = E->GetName();
        // Several components with different values show an empty value, as the inspector does.
        Row.Value = E->AllEqual() ? E->GetValue() : "";
        Row.Bold = FModel.DiffersFromDefault(*E);
        Row.MissingDirectory = FModel.NamesMissingDirectory(*E);
        Row.Boolean = E->GetPropType().Kind == System::TTypeKind::Boolean;
        Row.Attributes = E->GetAttributes();
        FRows.push_back(std::move(Row));
    }
    if (std::none_of(FRows.begin(), FRows.end(), [&](const TRow& R) { return R.Name == FSelectedName; }))
        FSelectedName.clear();
    PlaceEditors();
    redraw();
}

std::string TPropertyGrid::Text() const {
    std::string Out;
    for (const TRow& R : FRows) Out += R.Name + "\t" + R.Value + (R.MissingDirectory ? std::string("\t") + MissingNote : "") + "\n";
    return Out;
}

int TPropertyGrid::RowAt(int Y) const {
    const int Row = (Y - this->y() - 2) / RowHeight;
    // The top edge is tested apart from the division, which rounds towards zero: a point one pixel
    // above the first row would otherwise count as row 0. Points below the last row give -1 as
    // well.
    return Y >= this->y() + 2 && Row < static_cast<int>(FRows.size()) ? Row : -1;
}

int TPropertyGrid::SelectedRow() const {
    for (size_t I = 0; I < FRows.size(); ++I)
        if (FRows[I].Name == FSelectedName) return static_cast<int>(I);
    return -1;
}

DsgnIntf::TPropertyEditor* TPropertyGrid::SelectedEditor() const {
    const int Row = SelectedRow();
    return Row < 0 ? nullptr : FEditors[static_cast<size_t>(Row)].get();
}

void TPropertyGrid::draw() {
    // Typing redraws only the box typed into: the rows under it are not painted over it again.
    if (!(damage() & ~FL_DAMAGE_CHILD)) {
        for (int I = 0; I < children(); ++I) update_child(*child(I));
        return;
    }
    draw_box();
    fl_push_clip(x() + 2, y() + 2, w() - 4, h() - 4);
    const int Split = SplitX();
    for (size_t I = 0; I < FRows.size(); ++I) {
        const TRow& R = FRows[I];
        const int Y = y() + 2 + static_cast<int>(I) * RowHeight;
        const bool Selected = R.Name == FSelectedName;
        fl_rectf(x() + 2, Y, Split - x() - 2, RowHeight, Selected ? SelectedColor : FL_BACKGROUND_COLOR);
        fl_rectf(Split, Y, x() + w() - 2 - Split, RowHeight, FL_BACKGROUND2_COLOR);
        fl_color(FL_DARK3);
        fl_line(x() + 2, Y + RowHeight - 1, x() + w() - 3, Y + RowHeight - 1);
        fl_line(Split - 1, Y, Split - 1, Y + RowHeight - 1);
        fl_font(FL_HELVETICA, TextSize);
        fl_color(Selected ? FL_WHITE : FL_BLACK);
        fl_draw(R.Name.c_str(), x() + 2 + Pad, Y, Split - x() - 2 - 2 * Pad, RowHeight, FL_ALIGN_LEFT | FL_ALIGN_CLIP, nullptr, 0);
        fl_font(R.Bold ? FL_HELVETICA_BOLD : FL_HELVETICA, TextSize);
        fl_color(R.MissingDirectory ? MissingColor : FL_BLACK);
        const std::string Shown = R.MissingDirectory ? R.Value + "  " + MissingNote : R.Value;
        fl_draw(Shown.c_str(), Split + Pad, Y, x() + w() - Split - 2 * Pad, RowHeight, FL_ALIGN_LEFT | FL_ALIGN_CLIP, nullptr, 0);
    }
    fl_pop_clip();
    draw_children();
}

void TPropertyGrid::resize(int X, int Y, int W, int H) {
    // The names keep their share of the width.
    FSplit = w() > 0 ? FSplit * W / w() : W / 2;
    Fl_Widget::resize(X, Y, W, H);  // the children are placed by PlaceEditors, not scaled
    PlaceEditors();
}

void TPropertyGrid::PlaceEditors() {
    FInput->hide();
    FChoice->hide();
    FBoolean->hide();
    FDialogButton->hide();
    for (size_t I = 0; I < FRows.size(); ++I) {
        const TRow& R = FRows[I];
        if (R.Name != FSelectedName) continue;
        const int Y = y() + 2 + static_cast<int>(I) * RowHeight;
        const int Split = SplitX();
        int Right = x() + w() - 2;
        if (Has(R.Attributes, DsgnIntf::paDialog)) {
            Right -= ButtonWidth;
            FDialogButton->resize(Right, Y, ButtonWidth, RowHeight - 1);
            FDialogButton->show();
        }
        const Fl_Font Font = R.Bold ? FL_HELVETICA_BOLD : FL_HELVETICA;
        if (R.Boolean && Has(R.Attributes, DsgnIntf::paValueList) && !Has(R.Attributes, DsgnIntf::paReadOnly)) {
            FBoolean->resize(Split, Y, Right - Split, RowHeight - 1);
            FBoolean->clear();
            FBoolean->add("False");
            FBoolean->add("True");
            FBoolean->value(System::SameText(R.Value, "True") ? 1 : System::SameText(R.Value, "False") ? 0 : -1);
            FBoolean->textfont(Font);
            FBoolean->show();
        } else if (Has(R.Attributes, DsgnIntf::paValueList)) {
            FChoice->resize(Split, Y, Right - Split, RowHeight - 1);
            FChoice->clear();
            std::vector<std::string> Values;
            FEditors[I]->GetValues([&](const std::string& V) { Values.push_back(V); });
            if (Has(R.Attributes, DsgnIntf::paSortList)) std::sort(Values.begin(), Values.end());
            for (const std::string& V : Values) FChoice->menubutton()->add(V.c_str(), 0, nullptr, nullptr, 0);
            FChoice->value(R.Value.c_str());
            FChoice->textfont(Font);
            FChoice->input()->readonly(Has(R.Attributes, DsgnIntf::paReadOnly));
            FChoice->input()->maximum_size(std::max(1, FEditors[I]->GetEditLimit()));
            FChoice->show();
        } else if (!Has(R.Attributes, DsgnIntf::paReadOnly)) {
            FInput->resize(Split, Y, Right - Split, RowHeight - 1);
            FInput->value(R.Value.c_str());
            FInput->textfont(Font);
            FInput->maximum_size(std::max(1, FEditors[I]->GetEditLimit()));
            FInput->clear_changed();
            FInput->show();
        }
    }
}

void TPropertyGrid::SelectRow(int Row, bool FocusValue) {
    if (Row < 0 || Row >= static_cast<int>(FRows.size())) return;
    FSelectedName = FRows[static_cast<size_t>(Row)].Name;
    FEditors[static_cast<size_t>(Row)]->Activate();
    PlaceEditors();
    if (!FocusValue) {
        take_focus();
    } else if (FInput->visible()) {
        FInput->take_focus();
        FInput->position(FInput->size(), 0);  // all of it selected, so typing replaces it
    } else if (FChoice->visible()) {
        FChoice->input()->take_focus();
        FChoice->input()->position(FChoice->input()->size(), 0);
    } else if (FBoolean->visible()) {
        FBoolean->take_focus();
    } else {
        take_focus();
    }
    redraw();
}

void TPropertyGrid::CommitPending() {
    if (!FInput->visible() || !FInput->changed()) return;
    FInput->clear_changed();  // once: the message box of a refusal takes the focus too
    Commit(FInput->value());
}

bool TPropertyGrid::NavigationKey(bool InValue) {
    const int Key = Fl::event_key(), Row = SelectedRow();
    if (Key == FL_Up || Key == FL_Down) {
        if (FRows.empty()) return true;
        if (InValue) CommitPending();
        const int Next = Row < 0 ? 0 : std::clamp(Row + (Key == FL_Up ? -1 : 1), 0, static_cast<int>(FRows.size()) - 1);
        SelectRow(Next, InValue);
        return true;
    }
    if (Key == FL_Tab && !Fl::event_state(FL_SHIFT) && !InValue && Row >= 0) {
        SelectRow(Row, true);
        return true;
    }
    if (Key == FL_Tab && Fl::event_state(FL_SHIFT) && InValue) {
        CommitPending();
        take_focus();
        return true;
    }
    return false;
}

// The common path for typed values, dialogs and double clicks. Without a selected row it does
// nothing.
void TPropertyGrid::Apply(const std::function<void(DsgnIntf::TPropertyEditor&)>& Change) {
    DsgnIntf::TPropertyEditor* E = SelectedEditor();
    if (!E) return;
    // The message is kept until the handler has ended, and it is shown before Refresh replaces the
    // rejected text.
    std::string Refused;
    try {
        // The model rebuilds the list when the form changed, so E is not touched afterwards.
        FModel.Change([&] { Change(*E); });
    } catch (const std::exception& Error) {
        Refused = Error.what();
    }
    if (!Refused.empty()) {
        TDesigner::ShowError(Refused);
        Refresh();  // the text goes back to the editor's value
    }
}

void TPropertyGrid::Commit(const std::string& Text) {
    DsgnIntf::TPropertyEditor* E = SelectedEditor();
    if (!E) return;
    // A name is checked before it is set, so a refusal leaves the component as it was.
    if (System::SameText(E->GetName(), "Name") && E->PropCount() == 1) {
        const auto* C = dynamic_cast<const Classes::TComponent*>(E->GetComponent(0));
        try {
            if (C && Text != C->GetName()) FModel.Form().CheckName(Text, C);
        } catch (const std::exception& Error) {
            TDesigner::ShowError(Error.what());
            Refresh();
            return;
        }
    }
    Apply([&](DsgnIntf::TPropertyEditor& Editor) { Editor.SetValue(Text); });
}

void TPropertyGrid::RunDialog() {
    Apply([](DsgnIntf::TPropertyEditor& E) { E.Edit(); });
}

// Offers Revert for the selected property and Copy for the whole page. Revert is active only with
// a selected, revertable editor, which is also why E can be used without a test once it has been
// picked.
void TPropertyGrid::ContextMenu() {
    DsgnIntf::TPropertyEditor* E = SelectedEditor();
    const bool Revertable = E && Has(E->GetAttributes(), DsgnIntf::paRevertable);
    const Fl_Menu_Item Items[] = {
        {"Revert", 0, nullptr, nullptr, Revertable ? 0 : FL_MENU_INACTIVE, 0, 0, 0, 0},
        {"Copy", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    };
    // The result points into Items, or is null when the menu is dismissed, so comparing addresses
    // tells the entries apart.
    const Fl_Menu_Item* Picked = Items->popup(Fl::event_x(), Fl::event_y());
    if (Picked == &Items[0]) {
        // The text to revert to is set like a typed value, with the same refusal handling; when
        // the model has none, nothing happens.
        if (const auto Text = FModel.RevertText(*E)) Commit(*Text);
    } else if (Picked == &Items[1]) {
        const std::string All = Text();
        Fl::copy(All.c_str(), static_cast<int>(All.size()), 1);
    }
}

int TPropertyGrid::handle(int Event) {
    const bool OnSplit = Fl::event_inside(this) && std::abs(Fl::event_x() - SplitX()) <= SplitGrip;
    switch (Event) {
        case FL_FOCUS:
        case FL_UNFOCUS:
            return 1;
        case FL_MOVE:
        case FL_ENTER:
            if (window()) window()->cursor(OnSplit || FDraggingSplit ? FL_CURSOR_WE : FL_CURSOR_DEFAULT);
            Fl_Group::handle(Event);
            return 1;
        case FL_LEAVE:
            if (window()) window()->cursor(FL_CURSOR_DEFAULT);
            break;
        case FL_DRAG:
            if (!FDraggingSplit) break;
            FSplit = std::clamp(Fl::event_x() - x(), MinColumn, std::max(MinColumn, w() - MinColumn));
            PlaceEditors();
            redraw();
            return 1;
        case FL_RELEASE:
            if (!FDraggingSplit) break;
            FDraggingSplit = false;
            return 1;
        case FL_PUSH: {
            if (OnSplit && Fl::event_button() == FL_LEFT_MOUSE) {
                FDraggingSplit = true;
                return 1;
            }
            // The editors over the selected row take their own clicks.
            for (Fl_Widget* W : {static_cast<Fl_Widget*>(FInput), static_cast<Fl_Widget*>(FChoice),
                                 static_cast<Fl_Widget*>(FBoolean), static_cast<Fl_Widget*>(FDialogButton)})
                if (W->visible() && Fl::event_inside(W)) return Fl_Group::handle(Event);
            // What was typed into the row being left is kept.
            CommitPending();
            const int Row = RowAt(Fl::event_y());
            if (Row < 0) {
                // Below the rows: nothing is being edited any more.
                FSelectedName.clear();
                PlaceEditors();
                redraw();
            } else if (FRows[static_cast<size_t>(Row)].Name != FSelectedName) {
                SelectRow(Row);
            }
            if (Fl::event_button() == FL_RIGHT_MOUSE) ContextMenu();
            else if (Row >= 0 && Fl::event_clicks() && Has(FRows[static_cast<size_t>(Row)].Attributes, DsgnIntf::paValueList))
                Apply([](DsgnIntf::TPropertyEditor& E) { E.Edit(); });  // a double click steps the value list
            return 1;
        }
        case FL_KEYBOARD:
            if (Fl::focus() == this && NavigationKey(false)) return 1;
            if (Fl::focus() == FBoolean && NavigationKey(true)) return 1;
            // What the in-place editor did not use: Escape puts back the editor's value.
            if (Fl::event_key() == FL_Escape && (FInput->visible() || FChoice->visible())) {
                SelectRow(SelectedRow());
                return 1;
            }
            if (Fl::event_key() == FL_Enter && FDialogButton->visible() && !FInput->visible()) {
                RunDialog();
                return 1;
            }
            break;
    }
    return Fl_Group::handle(Event);
}

void TPropertyGrid::InputDone(Fl_Widget* Input, void* Data) {
    // Commit receives its own copy of the text, which stays valid when the refresh it causes
    // overwrites the field.
    static_cast<TPropertyGrid*>(Data)->Commit(static_cast<Fl_Input*>(Input)->value());
}

void TPropertyGrid::ChoiceDone(Fl_Widget* Choice, void* Data) {
    // The callback belongs to the combined widget, so a value picked from the list is committed at
    // once, without Enter.
    static_cast<TPropertyGrid*>(Data)->Commit(static_cast<Fl_Input_Choice*>(Choice)->value());
}

void TPropertyGrid::BooleanDone(Fl_Widget* Choice, void* Data) {
    if (const char* Text = static_cast<Fl_Choice*>(Choice)->text()) static_cast<TPropertyGrid*>(Data)->Commit(Text);
}

void TPropertyGrid::DialogClicked(Fl_Widget*, void* Data) { static_cast<TPropertyGrid*>(Data)->RunDialog(); }

}  // namespace Ide
