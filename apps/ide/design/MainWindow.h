#pragma once
// The main window, "Dowser IDE": the menu bar and, below it, the component palette with one tab
// per palette page and a button per component showing its bitmap (the class name as tooltip).
// Clicking a button arms its class for the next click on the form; clicking it again disarms.
// The buttons take the keyboard: Enter puts the component on the form at once. A status line
// at the bottom tells where the selected component sits. The window widens but keeps its height.

#include <memory>
#include <string>
#include <vector>

#include <FL/Fl_Double_Window.H>

class Fl_Box;
class Fl_Menu_Bar;
class Fl_Button;

namespace System {
class TMetaClass;
}

namespace Ide {

class TDesigner;

class TMainWindow : public Fl_Double_Window {
public:
    explicit TMainWindow(TDesigner& Designer);

    // Shows which class is armed (its button down) and what Undo, Redo, Save can do now.
    void Refresh();
    // The application's shortcut for the key being handled; true when it ran a command.
    bool HandleShortcut();

private:
    static void Picked(Fl_Widget* Menu, void* Self);
    static void PaletteClicked(Fl_Widget* Button, void* Self);

    TDesigner& FDesigner;
    Fl_Menu_Bar* FMenu;
    struct TPaletteEntry {
        Fl_Button* Button;
        const System::TMetaClass* Class;
    };
    std::vector<TPaletteEntry> FButtons;
    Fl_Box* FStatus;
    std::string FTitle, FStatusText;
};

}  // namespace Ide
