#pragma once
// The form being designed: a window titled with the form's name and file, and inside it a
// scrolled surface as large as the components need, with a dotted grid and each non-visual
// component drawn as its palette bitmap in a raised frame with its name below.
// Click selects, Shift+click adds or takes away, dragging moves the selection onto the grid
// (Alt drags freely), arrow keys nudge it (Ctrl+arrow by a grid step); with a palette class
// armed, a click puts a new one there. A paste of the clipboard arrives here as components.

#include <string>

#include <FL/Fl_Double_Window.H>

class Fl_Scroll;

namespace Classes {
class TComponent;
}

namespace Ide {

class TDesigner;
class TFormSurface;

class TFormWindow : public Fl_Double_Window {
public:
    explicit TFormWindow(TDesigner& Designer);

    // Follows the model: the title, the components, the selection; the surface grows to hold
    // every component.
    void Refresh();
    // Scrolls so that the selected component (the first, with several) is in view.
    void ShowSelected();

    // The size of a component's frame on the form, and the grid's step.
    static constexpr int FrameSize = 36, GridStep = 8;

    void resize(int X, int Y, int W, int H) override;

private:
    void FitSurface();

    TDesigner& FDesigner;
    Fl_Scroll* FScroll;
    TFormSurface* FSurface;
    std::string FTitle;
};

}  // namespace Ide
