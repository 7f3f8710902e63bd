#include "apps/ide/design/MainWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Tabs.H>

#include <string>

#include "apps/ide/design/Designer.h"

namespace Ide {

namespace {

enum TCommand : long {
    cmNew, cmOpen, cmSave, cmSaveAs, cmClose, cmQuit, cmUndo, cmRedo, cmCut, cmCopy, cmPaste, cmDelete, cmSelectAll,
    cmInspector, cmRun, cmAbout
};

constexpr int WindowWidth = 640, MenuHeight = 25, TabHeight = 24, PaletteHeight = 44, ButtonSize = 36, StatusHeight = 20;

void Dispatch(TDesigner& D, long Command) {
    switch (Command) {
        case cmCut: return D.Cut();
        case cmCopy: return D.Copy();
        case cmPaste: return D.Paste();
        case cmInspector: return D.ShowInspector();
        case cmNew: return D.New();
        case cmOpen: return D.Open();
        case cmSave: D.Save(); return;
        case cmSaveAs: D.SaveAs(); return;
        case cmClose: return D.CloseForm();
        case cmQuit: return D.Quit();
        case cmUndo: return D.Undo();
        case cmRedo: return D.Redo();
        case cmDelete: return D.Delete();
        case cmSelectAll: return D.SelectAll();
        case cmRun: return D.RunForm();
        case cmAbout: return D.About();
    }
}

// A palette button: it takes the keyboard, and Enter (or Space) puts its component on the form.
class TPaletteButton : public Fl_Button {
public:
    TPaletteButton(int X, int Y, int W, int H, TDesigner& Designer, const System::TMetaClass& Class)
        : Fl_Button(X, Y, W, H), FDesigner(Designer), FClass(Class) {}

    int handle(int Event) override {
        if (Event == FL_KEYBOARD && Fl::focus() == this &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter || Fl::event_key() == ' ')) {
            FDesigner.Place(FClass);
            return 1;
        }
        return Fl_Button::handle(Event);
    }

private:
    TDesigner& FDesigner;
    const System::TMetaClass& FClass;
};

}  // namespace

TMainWindow::TMainWindow(TDesigner& Designer)
    : Fl_Double_Window(0, 0, WindowWidth, MenuHeight + TabHeight + PaletteHeight + 4 + StatusHeight, "Dowser IDE"),
      FDesigner(Designer) {
    FMenu = new Fl_Menu_Bar(0, 0, WindowWidth, MenuHeight);
    FMenu->textsize(12);
    const auto Add = [this](const char* Path, int Key, long Command, int Flags = 0) {
        FMenu->add(Path, Key, &TMainWindow::Picked, reinterpret_cast<void*>(Command), Flags);
    };
    Add("&File/&New", 0, cmNew);
    Add("&File/&Open...", FL_CTRL + 'o', cmOpen);
    Add("&File/&Save", FL_CTRL + 's', cmSave);
    Add("&File/Save &As...", 0, cmSaveAs);
    Add("&File/&Close", 0, cmClose, FL_MENU_DIVIDER);
    Add("&File/&Quit", FL_CTRL + 'q', cmQuit);
    Add("&Edit/&Undo", FL_CTRL + 'z', cmUndo);
    Add("&Edit/&Redo", FL_CTRL + 'y', cmRedo, FL_MENU_DIVIDER);
    Add("&Edit/Cu&t", FL_CTRL + 'x', cmCut);
    Add("&Edit/&Copy", FL_CTRL + 'c', cmCopy);
    Add("&Edit/&Paste", FL_CTRL + 'v', cmPaste);
    Add("&Edit/&Delete", FL_Delete, cmDelete);
    Add("&Edit/Select &All", FL_CTRL + 'a', cmSelectAll);
    Add("&View/Object &Inspector", FL_F + 11, cmInspector);
    Add("&Run/&Run", FL_F + 9, cmRun);
    Add("&Help/&About", 0, cmAbout);

    auto* Tabs = new Fl_Tabs(2, MenuHeight + 2, WindowWidth - 4, TabHeight + PaletteHeight);
    Tabs->labelsize(12);
    const Host::TPalette& Palette = Designer.Palette();
    for (const std::string& Page : Palette.Pages()) {
        auto* Group = new Fl_Group(2, MenuHeight + 2 + TabHeight, WindowWidth - 4, PaletteHeight);
        Group->copy_label(Page.c_str());
        Group->labelsize(12);
        int X = 6;
        for (const Host::TPaletteEntry& E : Palette.Entries(Page)) {
            auto* B = new TPaletteButton(X, Group->y() + (PaletteHeight - ButtonSize) / 2, ButtonSize, ButtonSize, Designer,
                                         *E.Class);
            B->type(FL_TOGGLE_BUTTON);
            B->copy_tooltip(std::string(E.Class->ClassName()).c_str());
            // The package's own picture, 32x32 as it ships; a class without one shows its name.
            if (Fl_RGB_Image* Glyph = Designer.Glyph(*E.Class)) B->image(Glyph);
            else {
                B->copy_label(std::string(E.Class->ClassName()).c_str());
                B->labelsize(9);
            }
            B->callback(&TMainWindow::PaletteClicked, this);
            FButtons.push_back({B, E.Class});
            X += ButtonSize + 2;
        }
        Group->end();
        Group->resizable(nullptr);  // the buttons keep their place when the window widens
    }
    Tabs->end();
    FStatus = new Fl_Box(2, h() - StatusHeight, WindowWidth - 4, StatusHeight);
    FStatus->box(FL_THIN_DOWN_BOX);
    FStatus->labelsize(12);
    FStatus->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    end();
    resizable(Tabs);
    size_range(320, h(), 0, h());  // wider or narrower, never taller
}

void TMainWindow::Refresh() {
    for (const TPaletteEntry& B : FButtons) B.Button->value(B.Class == FDesigner.Armed());
    const Host::TDesignModel& M = FDesigner.Model();
    const auto Enable = [this](const char* Path, bool On) {
        if (auto* Item = const_cast<Fl_Menu_Item*>(FMenu->find_item(Path))) On ? Item->activate() : Item->deactivate();
    };
    Enable("&File/&Save", M.HasForm());
    Enable("&File/Save &As...", M.HasForm());
    Enable("&File/&Close", M.HasForm());
    Enable("&Edit/&Undo", M.CanUndo());
    Enable("&Edit/&Redo", M.CanRedo());
    Enable("&Edit/&Delete", !M.Selection().empty());
    Enable("&Edit/Cu&t", !M.Selection().empty());
    Enable("&Edit/&Copy", !M.Selection().empty());
    Enable("&Edit/&Paste", M.HasForm());
    FTitle = "Dowser IDE - " + (M.HasForm() ? FDesigner.FileTitle() : std::string("no form"));
    label(FTitle.c_str());
    // The status line: where the one selected component sits.
    FStatusText.clear();
    if (M.Selection().size() == 1) {
        const Host::TDesignPosition P = M.PositionOf(*M.Selection().front());
        FStatusText = M.Selection().front()->GetName() + ": " + std::to_string(P.Left) + ", " + std::to_string(P.Top);
    } else if (M.Selection().size() > 1) {
        FStatusText = std::to_string(M.Selection().size()) + " components selected";
    }
    FStatus->label(FStatusText.c_str());
    Enable("&Edit/Select &All", M.HasForm());
    Enable("&Run/&Run", M.HasForm());
}

bool TMainWindow::HandleShortcut() {
    // Ctrl+Shift+Z redoes too, as many programs have it.
    if (Fl::event_state(FL_CTRL) && Fl::event_state(FL_SHIFT) && (Fl::event_key() == 'z' || Fl::event_key() == 'Z')) {
        if (FDesigner.Model().CanRedo()) FDesigner.Redo();
        return true;
    }
    const Fl_Menu_Item* Item = FMenu->menu()->test_shortcut();
    if (!Item || !Item->active()) return false;
    FMenu->picked(Item);
    return true;
}

void TMainWindow::Picked(Fl_Widget* Menu, void*) {
    auto* Bar = static_cast<Fl_Menu_Bar*>(Menu);
    auto* Self = static_cast<TMainWindow*>(Bar->window());
    // A dialog belongs to the first window, and a window manager keeps it above that window only:
    // the one the user is typing in (a key pressed in the form), else this one, never the menu.
    Fl_Window* Owner = Fl::focus() ? Fl::focus()->top_window() : nullptr;
    if (!Owner || !Owner->shown() || Owner->override()) Owner = Self;
    Fl::first_window(Owner);
    // A value still being typed is part of the form the command saves or sets aside.
    Self->FDesigner.CommitInspector();
    if (const Fl_Menu_Item* Item = Bar->mvalue()) Dispatch(Self->FDesigner, reinterpret_cast<long>(Item->user_data()));
}

void TMainWindow::PaletteClicked(Fl_Widget* Button, void* Data) {
    auto* Self = static_cast<TMainWindow*>(Data);
    for (const TPaletteEntry& B : Self->FButtons)
        if (B.Button == Button) Self->FDesigner.Arm(B.Button->value() ? B.Class : nullptr);
}

}  // namespace Ide
