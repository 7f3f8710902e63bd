/*
 * Builds the menu bar and the component palette, and passes what the user picks there to the
 * designer. Menu items carry a command number as their user data, which Picked reads back and
 * Dispatch turns into a designer call; keyboard shortcuts found by HandleShortcut take the same
 * route. Palette buttons arm or disarm a class in the designer, which calls Refresh in return.
 * Refresh sets the buttons and menu items from the designer and the model, so this window keeps no
 * state of its own about either.
 */
#include "apps/ide/design/MainWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Tabs.H>

#include <string>

#include "apps/ide/design/Designer.h"

namespace Ide {

namespace {

enum TCommand : long { cmNew, cmOpen, cmSave, cmSaveAs, cmClose, cmQuit, cmUndo, cmRedo, cmDelete, cmSelectAll, cmRun, cmAbout };

constexpr int WindowWidth = 640, MenuHeight = 25, TabHeight = 24, PaletteHeight = 44, ButtonSize = 36;

// The results of Save and SaveAs are dropped, since the designer has already shown any write error
// and nothing follows the command here.
void Dispatch(TDesigner& D, long Command) {
    switch (Command) {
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

}  // namespace

TMainWindow::TMainWindow(TDesigner& Designer)
    : Fl_Double_Window(0, 0, WindowWidth, MenuHeight + TabHeight + PaletteHeight + 4, "Dowser IDE"), FDesigner(Designer) {
    FMenu = new Fl_Menu_Bar(0, 0, WindowWidth, MenuHeight);
    FMenu->textsize(12);
    // The command number travels inside the user data pointer and is cast back in Picked. In the
    // path a slash starts a submenu entry and an ampersand marks the access key. Refresh finds
    // items by the same text, so a renamed entry must be changed there as well.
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
    Add("&Edit/&Delete", FL_Delete, cmDelete);
    Add("&Edit/Select &All", FL_CTRL + 'a', cmSelectAll);
    Add("&Run/&Run", FL_F + 9, cmRun);
    Add("&Help/&About", 0, cmAbout);

    auto* Tabs = new Fl_Tabs(2, MenuHeight + 2, WindowWidth - 4, TabHeight + PaletteHeight);
    Tabs->labelsize(12);
    const Host::TPalette& Palette = Designer.Palette();
    for (const std::string& Page : Palette.Pages()) {
        auto* Group = new Fl_Group(2, MenuHeight + 2 + TabHeight, WindowWidth - 4, PaletteHeight);
        // The label is copied, as FLTK's plain label() would only keep the pointer.
        Group->copy_label(Page.c_str());
        Group->labelsize(12);
        int X = 6;
        for (const Host::TPaletteEntry& E : Palette.Entries(Page)) {
            // Buttons are set 38 pixels apart, at 6, 44, 82 and so on, and (44 - 36) / 2 = 4
            // pixels below the top of the page.
            auto* B = new Fl_Button(X, Group->y() + (PaletteHeight - ButtonSize) / 2, ButtonSize, ButtonSize);
            // A toggle button stays down after the click, and its value tells PaletteClicked
            // whether to arm or disarm.
            B->type(FL_TOGGLE_BUTTON);
            // Copied because the string is a temporary that is gone after this statement.
            B->copy_tooltip(std::string(E.Class->ClassName()).c_str());
            // The package's own picture, 32x32 as it ships; a class without one shows its name.
            if (Fl_RGB_Image* Glyph = Designer.Glyph(*E.Class)) B->image(Glyph);
            else {
                B->copy_label(std::string(E.Class->ClassName()).c_str());
                B->labelsize(9);
            }
            // A click on the palette does not move the keyboard focus to the button.
            B->clear_visible_focus();
            B->callback(&TMainWindow::PaletteClicked, this);
            // Refresh and PaletteClicked use this list to get from a button to its class.
            FButtons.push_back({B, E.Class});
            X += ButtonSize + 2;
        }
        Group->end();
    }
    Tabs->end();
    end();
}

void TMainWindow::Refresh() {
    // Toggle buttons do not release one another, so the others are raised here when a new class is
    // armed, and the last one when the class has been used or disarmed.
    for (const TPaletteButton& B : FButtons) B.Button->value(B.Class == FDesigner.Armed());
    const Host::TDesignModel& M = FDesigner.Model();
    const auto Enable = [this](const char* Path, bool On) {
        // find_item gives a const item, though it belongs to this window's own menu. A path that
        // matches no item is passed over silently.
        if (auto* Item = const_cast<Fl_Menu_Item*>(FMenu->find_item(Path))) On ? Item->activate() : Item->deactivate();
    };
    Enable("&File/&Save", M.HasForm());
    Enable("&File/Save &As...", M.HasForm());
    Enable("&File/&Close", M.HasForm());
    Enable("&Edit/&Undo", M.CanUndo());
    Enable("&Edit/&Redo", M.CanRedo());
    Enable("&Edit/&Delete", !M.Selection().empty());
    Enable("&Edit/Select &All", M.HasForm());
    Enable("&Run/&Run", M.HasForm());
}

bool TMainWindow::HandleShortcut() {
    const Fl_Menu_Item* Item = FMenu->menu()->test_shortcut();
    // A disabled command does not count as handled, so the key is passed on.
    if (!Item || !Item->active()) return false;
    // Runs the item's callback just as a mouse pick would, ending in Picked.
    FMenu->picked(Item);
    return true;
}

// The second argument is the command number and not a window, so the window is reached through the
// menu bar and the command through the picked item.
void TMainWindow::Picked(Fl_Widget* Menu, void*) {
    auto* Bar = static_cast<Fl_Menu_Bar*>(Menu);
    auto* Self = static_cast<TMainWindow*>(Bar->window());
    if (const Fl_Menu_Item* Item = Bar->mvalue()) Dispatch(Self->FDesigner, reinterpret_cast<long>(Item->user_data()));
}

// The button has already changed its value when the callback runs: down means arm this class, up
// means that the armed one was clicked again.
void TMainWindow::PaletteClicked(Fl_Widget* Button, void* Data) {
    auto* Self = static_cast<TMainWindow*>(Data);
    for (const TPaletteButton& B : Self->FButtons)
        if (B.Button == Button) Self->FDesigner.Arm(B.Button->value() ? B.Class : nullptr);
}

}  // namespace Ide
