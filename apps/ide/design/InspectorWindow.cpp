#include "apps/ide/design/InspectorWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>

#include "apps/ide/design/Designer.h"
#include "apps/ide/design/PropertyGrid.h"

namespace Ide {

namespace {

constexpr int Width = 290, Height = 420, ChoiceHeight = 24, TabHeight = 24;

// A menu item's text as it stands: the choice reads '/', '&' and '_' as menu syntax.
std::string ItemText(const std::string& S) {
    // Puts a backslash before each special character, and before a backslash itself: A/B becomes
    // A\/B, which FLTK would otherwise split into a submenu A with an entry B.
    std::string Out;
    for (char C : S) {
        if (C == '/' || C == '&' || C == '_' || C == '\\') Out += '\\';
        Out += C;
    }
    return Out;
}

}  // namespace

TInspectorWindow::TInspectorWindow(TDesigner& Designer)
    : Fl_Double_Window(0, 130, Width, Height, "Object Inspector"), FDesigner(Designer) {
    // Widgets made before the matching end() become children of the open group, which deletes
    // them, so the plain pointers here own nothing.
    FComponents = new Fl_Choice(2, 2, Width - 4, ChoiceHeight - 2);
    FComponents->textsize(12);
    FComponents->callback(&TInspectorWindow::ComponentPicked, this);
    FTabs = new Fl_Tabs(2, ChoiceHeight + 2, Width - 4, Height - ChoiceHeight - 4);
    FTabs->labelsize(12);
    // The pages start at 24 + 2 + 24 = 50 and are 420 - 50 - 2 = 368 high, which makes them end at
    // 418 together with the tabs.
    const int PageY = ChoiceHeight + 2 + TabHeight, PageH = Height - PageY - 2;
    auto* Props = new Fl_Group(2, PageY, Width - 4, PageH, "Properties");
    Props->labelsize(12);
    FProperties = new TPropertyGrid(2, PageY, Width - 4, PageH, Designer.Model(), Host::TInspectorPage::Properties);
    Props->end();
    Props->resizable(FProperties);
    auto* Events = new Fl_Group(2, PageY, Width - 4, PageH, "Events");
    Events->labelsize(12);
    FEvents = new TPropertyGrid(2, PageY, Width - 4, PageH, Designer.Model(), Host::TInspectorPage::Events);
    Events->end();
    Events->resizable(FEvents);
    FTabs->end();
    // Extra space goes to the page and through it to the grid, while the tab strip keeps its
    // height.
    FTabs->resizable(Props);
    end();
    resizable(FTabs);
}

void TInspectorWindow::Refresh() {
    Host::TDesignModel& M = FDesigner.Model();
    FComponents->clear();
    // Emptied, the choice is not redrawn by itself: the closed form's name would stay on show.
    FComponents->redraw();
    if (M.HasForm()) {
        FComponents->add(ItemText(M.FormName() + ": " + M.Form().RootClassName()).c_str());
        for (Classes::TComponent* C : M.Components()) FComponents->add(ItemText(C->GetName() + ": " + C->ClassName()).c_str());
        const auto& Selection = M.Selection();
        if (Selection.size() > 1) {
            FComponents->add(ItemText(M.InspectedText()).c_str());
            FComponents->value(FComponents->size() - 2);
        } else if (Selection.size() == 1) {
            const auto All = M.Components();
            FComponents->value(static_cast<int>(std::find(All.begin(), All.end(), Selection.front()) - All.begin()) + 1);
        } else {
            FComponents->value(0);
        }
    }
    FProperties->Refresh();
    FEvents->Refresh();
}

void TInspectorWindow::CommitPending() {
    FProperties->CommitPending();
    FEvents->CommitPending();
}

int TInspectorWindow::handle(int Event) {
    // Ctrl+C copies the page on show when no text field takes it.
    if (Event == FL_SHORTCUT && Fl::event_state(FL_CTRL) && Fl::event_key() == 'c') {
        // The tabs report the visible page group, which is the parent of its grid.
        const bool Events = FTabs->value() == FEvents->parent();
        const std::string All = (Events ? FEvents : FProperties)->Text();
        // The last argument picks the clipboard and not the mouse selection.
        Fl::copy(All.c_str(), static_cast<int>(All.size()), 1);
        return 1;
    }
    return Fl_Double_Window::handle(Event);
}

void TInspectorWindow::ComponentPicked(Fl_Widget*, void* Data) {
    auto* Self = static_cast<TInspectorWindow*>(Data);
    Host::TDesignModel& M = Self->FDesigner.Model();
    const int Index = Self->FComponents->value();
    const auto All = M.Components();
    if (Index == 0) M.Select(nullptr);
    else if (Index <= static_cast<int>(All.size())) M.Select(All[static_cast<size_t>(Index - 1)]);
}

}  // namespace Ide
