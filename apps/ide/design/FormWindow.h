#pragma once
// The form being designed: a window titled with the form's name, a dotted grid, and each
// non-visual component drawn as its palette bitmap in a raised frame with its name below.
// Click selects, Shift+click adds or takes away, dragging moves the selection, arrow keys nudge
// it (Ctrl+arrow by a grid step); with a palette class armed, a click puts a new one there.

#include <FL/Fl_Double_Window.H>

namespace Classes {
class TComponent;
}

namespace Ide {

class TDesigner;

class TFormWindow : public Fl_Double_Window {
public:
    explicit TFormWindow(TDesigner& Designer);

    // Follows the model: the title, the components, the selection.
    void Refresh();

    // The size of a component's frame on the form.
    static constexpr int FrameSize = 36;

protected:
    void draw() override;
    int handle(int Event) override;

private:
    void DrawComponent(Classes::TComponent& C, int DX, int DY);

    TDesigner& FDesigner;
    bool FDragging = false;
    int FDragX = 0, FDragY = 0;    // where the drag started
    int FOffsetX = 0, FOffsetY = 0;  // how far the selection has been dragged so far
};

}  // namespace Ide
