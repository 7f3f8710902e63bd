/*
 * Draws the form's components on a grid and turns mouse and keyboard input into calls on the
 * design model. The window stores no positions or selection of its own: it asks the model for them
 * at each draw and hit test. A drag is the exception while it lasts, as its offset is kept here,
 * added when drawing, and handed to the model as one move on release. Refresh is to be called
 * after the model changes, to update the title and size and to ask for a redraw.
 */
#include "apps/ide/design/FormWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <string>

#include "apps/ide/design/Designer.h"

namespace Ide {

namespace {

constexpr int GridStep = 8, Handle = 5, NameGap = 2;
constexpr Fl_Color GridColor = FL_DARK3;

}  // namespace

TFormWindow::TFormWindow(TDesigner& Designer) : Fl_Double_Window(300, 130, 480, 360), FDesigner(Designer) {
    // An FLTK window collects widgets made after it until end() is called; without this the next
    // window created would become its child.
    end();
    resizable(this);
    size_range(120, 80);
}

void TFormWindow::Refresh() {
    copy_label(FDesigner.Model().FormName().c_str());
    // A form opened from a file may place its components beyond the default size.
    int W = w(), H = h();
    // The window only grows here, starting from its present size. A component at Left 460 needs
    // 460 + 36 + 24 = 520 pixels, so a 480 wide window is widened to 520. The larger margin below
    // leaves room for the name under the frame.
    for (Classes::TComponent* C : FDesigner.Model().Components()) {
        const Host::TDesignPosition P = FDesigner.Model().PositionOf(*C);
        W = std::max(W, P.Left + FrameSize + 3 * GridStep);
        H = std::max(H, P.Top + FrameSize + 5 * GridStep);
    }
    // Growth stops at the right and bottom edges of the screen, measured from where the window
    // stands.
    if (W != w() || H != h()) size(std::min(W, Fl::w() - x()), std::min(H, Fl::h() - y()));
    redraw();
}

void TFormWindow::draw() {
    fl_rectf(0, 0, w(), h(), FL_BACKGROUND_COLOR);
    fl_color(GridColor);
    for (int Y = GridStep; Y < h(); Y += GridStep)
        for (int X = GridStep; X < w(); X += GridStep) fl_point(X, Y);
    Host::TDesignModel& M = FDesigner.Model();
    for (Classes::TComponent* C : M.Components()) {
        // During a drag the selected components are drawn at the offset while their positions in
        // the model stay as they were.
        const bool Moving = FDragging && M.IsSelected(*C);
        DrawComponent(*C, Moving ? FOffsetX : 0, Moving ? FOffsetY : 0);
    }
}

void TFormWindow::DrawComponent(Classes::TComponent& C, int DX, int DY) {
    Host::TDesignModel& M = FDesigner.Model();
    const Host::TDesignPosition P = M.PositionOf(C);
    const int X = P.Left + DX, Y = P.Top + DY;
    fl_draw_box(FL_UP_BOX, X, Y, FrameSize, FrameSize, FL_BACKGROUND_COLOR);
    // Centres the bitmap: one 32 pixels wide starts 2 pixels inside the 36 pixel frame.
    if (Fl_RGB_Image* Glyph = FDesigner.Glyph(C.ClassType())) Glyph->draw(X + (FrameSize - Glyph->w()) / 2, Y + (FrameSize - Glyph->h()) / 2);
    fl_font(FL_HELVETICA, 11);
    fl_color(FL_BLACK);
    const std::string& Name = C.GetName();
    const int TextWidth = static_cast<int>(fl_width(Name.c_str()));
    // fl_draw wants the baseline, hence the text height less the descent below the top of the
    // text. A name wider than the frame sticks out equally on both sides.
    fl_draw(Name.c_str(), X + (FrameSize - TextWidth) / 2, Y + FrameSize + NameGap + fl_height() - fl_descent());
    if (!M.IsSelected(C)) return;
    // Black handles for the one selected component, grey ones when several are.
    fl_color(M.Selection().size() == 1 ? FL_BLACK : FL_DARK2);
    // The squares at the four corners overlap the frame and stand out 2 pixels on each side: the
    // left ones start at X - 2, the right ones at X + 33 and end at X + 37.
    for (const auto& [HX, HY] : {std::pair{X - 2, Y - 2}, std::pair{X + FrameSize - Handle + 2, Y - 2},
                                 std::pair{X - 2, Y + FrameSize - Handle + 2},
                                 std::pair{X + FrameSize - Handle + 2, Y + FrameSize - Handle + 2}})
        fl_rectf(HX, HY, Handle, Handle);
}

int TFormWindow::handle(int Event) {
    Host::TDesignModel& M = FDesigner.Model();
    switch (Event) {
        case FL_FOCUS:
        case FL_UNFOCUS:
            return 1;
        case FL_PUSH: {
            take_focus();
            if (Fl::event_button() != FL_LEFT_MOUSE) return 1;
            const int X = Fl::event_x(), Y = Fl::event_y();
            if (const System::TMetaClass* Class = FDesigner.Armed()) {
                // Disarmed before the component is added, so one click uses up the armed class
                // even when Add throws.
                FDesigner.Arm(nullptr);
                try {
                    M.Add(std::string(Class->ClassName()), {X, Y});
                } catch (const std::exception& E) {
                    TDesigner::ShowError(E.what());
                }
                return 1;
            }
            Classes::TComponent* Hit = M.ComponentAt(X, Y, FrameSize, FrameSize);
            // Shift+click changes the selection and does not begin a drag.
            if (Fl::event_state(FL_SHIFT)) {
                if (Hit) M.ToggleSelected(*Hit);
                return 1;
            }
            if (!Hit) {
                M.Select(nullptr);
                return 1;
            }
            // A press on a component that is already selected leaves the selection alone, so that
            // several can be dragged together.
            if (!M.IsSelected(*Hit)) M.Select(Hit);
            FDragging = true;
            FDragX = X;
            FDragY = Y;
            FOffsetX = FOffsetY = 0;
            return 1;
        }
        case FL_DRAG:
            if (!FDragging) return 1;
            // Measured from the press, not from the last event, so the offset is the whole
            // distance so far.
            FOffsetX = Fl::event_x() - FDragX;
            FOffsetY = Fl::event_y() - FDragY;
            redraw();
            return 1;
        case FL_RELEASE:
            if (FDragging) {
                FDragging = false;
                // The offset is cleared before the model moves the components; otherwise it could
                // be added to positions that already include it. A click without movement does not
                // reach MoveSelection.
                const int DX = FOffsetX, DY = FOffsetY;
                FOffsetX = FOffsetY = 0;
                if (DX || DY) M.MoveSelection(DX, DY);
                redraw();
            }
            return 1;
        case FL_KEYBOARD: {
            const int Step = Fl::event_state(FL_CTRL) ? GridStep : 1;
            switch (Fl::event_key()) {
                case FL_Left: M.MoveSelection(-Step, 0); return 1;
                case FL_Right: M.MoveSelection(Step, 0); return 1;
                case FL_Up: M.MoveSelection(0, -Step); return 1;
                case FL_Down: M.MoveSelection(0, Step); return 1;
                case FL_Escape:
                    // With a class armed, the first Escape disarms it and a second one clears the
                    // selection.
                    if (FDesigner.Armed()) FDesigner.Arm(nullptr);
                    else M.Select(nullptr);
                    return 1;
            }
            break;
        }
    }
    return Fl_Double_Window::handle(Event);
}

}  // namespace Ide
