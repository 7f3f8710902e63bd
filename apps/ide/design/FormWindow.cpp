#include "apps/ide/design/FormWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Scroll.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>

#include "apps/ide/design/Designer.h"

namespace Ide {

namespace {

constexpr int Handle = 5, NameGap = 2, Margin = 24;
constexpr Fl_Color GridColor = FL_DARK3;

// The nearest multiple of the grid step.
int Snapped(int V) { return (V + TFormWindow::GridStep / 2) / TFormWindow::GridStep * TFormWindow::GridStep; }

}  // namespace

// What the form window scrolls: the form's own coordinates start at its top-left corner.
class TFormSurface : public Fl_Widget {
public:
    TFormSurface(TDesigner& Designer) : Fl_Widget(0, 0, 10, 10), FDesigner(Designer) {}

    // The room the components need, at least MinW x MinH.
    std::pair<int, int> Extent(int MinW, int MinH) const {
        int W = MinW, H = MinH;
        for (Classes::TComponent* C : FDesigner.Model().Components()) {
            const Host::TDesignPosition P = FDesigner.Model().PositionOf(*C);
            W = std::max(W, P.Left + TFormWindow::FrameSize + Margin);
            H = std::max(H, P.Top + TFormWindow::FrameSize + 2 * Margin);
        }
        return {W, H};
    }

    void draw() override {
        fl_push_clip(x(), y(), w(), h());
        fl_rectf(x(), y(), w(), h(), FL_BACKGROUND_COLOR);
        fl_color(GridColor);
        const int Step = TFormWindow::GridStep;
        for (int Y = Step; Y < h(); Y += Step)
            for (int X = Step; X < w(); X += Step) fl_point(x() + X, y() + Y);
        Host::TDesignModel& M = FDesigner.Model();
        for (Classes::TComponent* C : M.Components()) {
            const bool Moving = FDragging && M.IsSelected(*C);
            DrawComponent(*C, Moving ? FOffsetX : 0, Moving ? FOffsetY : 0);
        }
        fl_pop_clip();
    }

    int handle(int Event) override {
        Host::TDesignModel& M = FDesigner.Model();
        switch (Event) {
            case FL_FOCUS:
            case FL_UNFOCUS:
                return 1;
            case FL_PUSH: {
                take_focus();
                if (Fl::event_button() != FL_LEFT_MOUSE) return 1;
                const int X = Fl::event_x() - x(), Y = Fl::event_y() - y();
                if (const System::TMetaClass* Class = FDesigner.Armed()) {
                    FDesigner.Arm(nullptr);
                    TDesigner::Guarded([&] { M.Add(std::string(Class->ClassName()), {X, Y}); });
                    return 1;
                }
                Classes::TComponent* Hit = M.ComponentAt(X, Y, TFormWindow::FrameSize, TFormWindow::FrameSize);
                if (Fl::event_state(FL_SHIFT)) {
                    if (Hit) M.ToggleSelected(*Hit);
                    return 1;
                }
                if (!Hit) {
                    M.Select(nullptr);
                    return 1;
                }
                if (!M.IsSelected(*Hit)) M.Select(Hit);
                FDragging = true;
                FGrabbed = M.PositionOf(*Hit);
                FDragX = X;
                FDragY = Y;
                FOffsetX = FOffsetY = 0;
                return 1;
            }
            case FL_DRAG:
                if (!FDragging) return 1;
                FOffsetX = Fl::event_x() - x() - FDragX;
                FOffsetY = Fl::event_y() - y() - FDragY;
                // The grabbed component lands on the grid, the others keep their distance to it.
                if (!Fl::event_state(FL_ALT)) {
                    FOffsetX = Snapped(FGrabbed.Left + FOffsetX) - FGrabbed.Left;
                    FOffsetY = Snapped(FGrabbed.Top + FOffsetY) - FGrabbed.Top;
                }
                redraw();
                return 1;
            case FL_RELEASE:
                if (FDragging) {
                    FDragging = false;
                    const int DX = FOffsetX, DY = FOffsetY;
                    FOffsetX = FOffsetY = 0;
                    if (DX || DY) TDesigner::Guarded([&] { M.MoveSelection(DX, DY); });
                    redraw();
                }
                return 1;
            case FL_KEYBOARD: {
                const int Step = Fl::event_state(FL_CTRL) ? TFormWindow::GridStep : 1;
                switch (Fl::event_key()) {
                    case FL_Left: M.MoveSelection(-Step, 0); return 1;
                    case FL_Right: M.MoveSelection(Step, 0); return 1;
                    case FL_Up: M.MoveSelection(0, -Step); return 1;
                    case FL_Down: M.MoveSelection(0, Step); return 1;
                    case FL_Escape:
                        if (FDesigner.Armed()) FDesigner.Arm(nullptr);
                        else M.Select(nullptr);
                        return 1;
                }
                return 0;
            }
            case FL_PASTE: {
                const std::string Text(Fl::event_text(), static_cast<size_t>(Fl::event_length()));
                TDesigner::Guarded([&] { M.Paste(Text); });
                return 1;
            }
        }
        return Fl_Widget::handle(Event);
    }

private:
    void DrawComponent(Classes::TComponent& C, int DX, int DY) {
        Host::TDesignModel& M = FDesigner.Model();
        const Host::TDesignPosition P = M.PositionOf(C);
        const int Size = TFormWindow::FrameSize;
        const int X = x() + P.Left + DX, Y = y() + P.Top + DY;
        fl_draw_box(FL_UP_BOX, X, Y, Size, Size, FL_BACKGROUND_COLOR);
        if (Fl_RGB_Image* Glyph = FDesigner.Glyph(C.ClassType())) Glyph->draw(X + (Size - Glyph->w()) / 2, Y + (Size - Glyph->h()) / 2);
        fl_font(FL_HELVETICA, 11);
        fl_color(FL_BLACK);
        const std::string& Name = C.GetName();
        const int TextWidth = static_cast<int>(fl_width(Name.c_str()));
        fl_draw(Name.c_str(), X + (Size - TextWidth) / 2, Y + Size + NameGap + fl_height() - fl_descent());
        if (!M.IsSelected(C)) return;
        // Black handles for the one selected component, grey ones when several are.
        fl_color(M.Selection().size() == 1 ? FL_BLACK : FL_DARK2);
        for (const auto& [HX, HY] : {std::pair{X - 2, Y - 2}, std::pair{X + Size - Handle + 2, Y - 2},
                                     std::pair{X - 2, Y + Size - Handle + 2},
                                     std::pair{X + Size - Handle + 2, Y + Size - Handle + 2}})
            fl_rectf(HX, HY, Handle, Handle);
    }

    TDesigner& FDesigner;
    bool FDragging = false;
    Host::TDesignPosition FGrabbed;  // where the component under the pointer sat when the drag began
    int FDragX = 0, FDragY = 0;      // where the drag started
    int FOffsetX = 0, FOffsetY = 0;  // how far the selection has been dragged so far
};

TFormWindow::TFormWindow(TDesigner& Designer) : Fl_Double_Window(300, 130, 480, 360), FDesigner(Designer) {
    FScroll = new Fl_Scroll(0, 0, w(), h());
    FScroll->box(FL_FLAT_BOX);
    FScroll->scrollbar.clear_visible_focus();
    FScroll->hscrollbar.clear_visible_focus();
    FSurface = new TFormSurface(Designer);
    FScroll->end();
    end();
    resizable(FScroll);
    size_range(120, 80);
}

void TFormWindow::FitSurface() {
    // The surface fills what is visible and reaches past the farthest component.
    const auto [W, H] = FSurface->Extent(FScroll->w(), FScroll->h());
    // A surface that shrank (its farthest component deleted) must not be left scrolled past its end.
    FScroll->scroll_to(std::clamp(FScroll->xposition(), 0, W - FScroll->w()), std::clamp(FScroll->yposition(), 0, H - FScroll->h()));
    FSurface->resize(FScroll->x() - FScroll->xposition(), FScroll->y() - FScroll->yposition(), W, H);
    FScroll->init_sizes();
    FScroll->redraw();
}

void TFormWindow::Refresh() {
    Host::TDesignModel& M = FDesigner.Model();
    FTitle = M.FormName() + " - " + FDesigner.FileTitle();
    label(FTitle.c_str());
    FitSurface();
    FSurface->redraw();
}

void TFormWindow::ShowSelected() {
    const Host::TDesignModel& M = FDesigner.Model();
    if (M.Selection().empty()) return;
    const Host::TDesignPosition P = M.PositionOf(*M.Selection().front());
    int X = FScroll->xposition(), Y = FScroll->yposition();
    const int VW = FScroll->w() - FScroll->scrollbar.w(), VH = FScroll->h() - FScroll->hscrollbar.h();
    if (P.Left < X || P.Left + FrameSize > X + VW) X = std::max(0, P.Left - Margin);
    if (P.Top < Y || P.Top + FrameSize + Margin > Y + VH) Y = std::max(0, P.Top - Margin);
    FScroll->scroll_to(X, Y);
}

void TFormWindow::resize(int X, int Y, int W, int H) {
    Fl_Double_Window::resize(X, Y, W, H);
    FitSurface();
}

}  // namespace Ide
