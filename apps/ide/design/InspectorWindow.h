#pragma once
// The Object Inspector: a drop-down of the form's components showing what is selected
// ("Dowser1: TDowser", "2 components"), and the Properties and Events pages of the selection.

#include <FL/Fl_Double_Window.H>

class Fl_Choice;
class Fl_Tabs;

namespace Ide {

class TDesigner;
class TPropertyGrid;

class TInspectorWindow : public Fl_Double_Window {
public:
    explicit TInspectorWindow(TDesigner& Designer);

    // Follows the model: the drop-down and both pages.
    void Refresh();
    // Commits a value being typed on either page, before a command acts on the form.
    void CommitPending();

protected:
    int handle(int Event) override;

private:
    static void ComponentPicked(Fl_Widget* Choice, void* Self);

    TDesigner& FDesigner;
    Fl_Choice* FComponents;
    Fl_Tabs* FTabs;
    TPropertyGrid* FProperties;
    TPropertyGrid* FEvents;
};

}  // namespace Ide
