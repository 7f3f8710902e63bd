/*
 * Implements the push button as a control paired with a toolkit widget. The widget turns mouse and
 * key events into TBitBtn::Click and reads caption, kind and default state back from the control
 * whenever it paints, so setters that change the look only store the value and ask for a redraw.
 * Click runs the handler and then hands the modal result to the parent form.
 */
#include "platform/vcl/Buttons.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>

#include "platform/rtl/MetaClass.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Glyphs.h"
#include "platform/vcl/Toolkit.h"

namespace Buttons {

namespace {

// The button's widget: a push button that draws its glyph beside the caption and answers
// Enter and Escape for the default and cancel buttons of its window.
class TBitBtnWidget : public Fl_Button {
public:
    TBitBtnWidget() : Fl_Button(0, 0, 75, 25) { box(FL_UP_BOX); }

    // Set by the TBitBtn constructor right after the widget is made; handle and draw use it
    // without a null test.
    TBitBtn* Button = nullptr;

    int handle(int Event) override {
        const int Key = Fl::event_key();
        const bool Enter = Key == FL_Enter || Key == FL_KP_Enter;
        // The toolkit sends FL_SHORTCUT when the focused widget has not used the key, so a control
        // that takes Enter itself keeps it. Shift is not excluded: Shift+Enter counts as Enter,
        // while Ctrl, Alt and Meta combinations go on to the base class.
        if (Event == FL_SHORTCUT && !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))) {
            if ((Enter && Button->GetDefault()) || (Key == FL_Escape && Button->GetCancel())) {
                // Returning 0 leaves the key for other widgets. The _r calls also look at the
                // parents, so a button in a hidden or disabled group declines too.
                if (!active_r() || !visible_r()) return 0;
                Button->Click();
                return 1;
            }
        }
        if (Event == FL_KEYBOARD && Enter && Fl::focus() == this) {
            Button->Click();  // Enter presses the focused button, whichever is the default
            return 1;
        }
        // Mouse presses and the remaining keys are left to the base class, which reports a click
        // through the callback, TBitBtn::Clicked.
        return Fl_Button::handle(Event);
    }

    void draw() override {
        const bool Down = value() != 0;
        int X = x(), Y = y(), W = w(), H = h();
        // The default button gets a black frame and its face shrinks to fit inside: a 75x25 button
        // keeps a face of 73x23, one pixel in from each edge.
        if (Button->GetDefault()) {
            fl_color(FL_BLACK);
            fl_rect(X, Y, W, H);
            X += 1, Y += 1, W -= 2, H -= 2;
        }
        draw_box(Down ? FL_DOWN_BOX : FL_UP_BOX, X, Y, W, H, color());
        const int Shift = Down ? 1 : 0;
        const std::string& Caption = Button->GetCaption();
        // The font must be chosen before measuring, because fl_width and fl_height use the current
        // one.
        fl_font(labelfont(), labelsize());
        const int TextW = static_cast<int>(fl_width(Caption.c_str()) + 0.5);
        const bool HasGlyph = Button->GetKind() != bkCustom;
        const int GlyphW = HasGlyph ? Controls::Glyphs::ButtonGlyphSize + 5 : 0;
        // Glyph and caption are centred as one block, and a pressed button moves it one pixel
        // right and down. With W 75, no glyph and a caption 35 wide, the block starts at X + 20,
        // or X + 21 when pressed.
        const int Left = X + (W - GlyphW - TextW) / 2 + Shift;
        const int Middle = Y + H / 2 + Shift;
        const bool Enabled = active_r() != 0;
        if (Button->GetKind() == bkOK) Controls::Glyphs::DrawCheck(Left, Middle - Controls::Glyphs::ButtonGlyphSize / 2, Enabled);
        if (Button->GetKind() == bkCancel) Controls::Glyphs::DrawCross(Left, Middle - Controls::Glyphs::ButtonGlyphSize / 2, Enabled);
        fl_color(Enabled ? FL_BLACK : FL_INACTIVE_COLOR);
        // fl_draw takes the baseline, not the top: with a line height of 14 and a descent of 3 the
        // baseline lies 4 pixels below Middle.
        fl_draw(Caption.c_str(), Left + GlyphW, Middle + fl_height() / 2 - fl_descent());
        if (Fl::focus() == this) {
            fl_color(FL_BLACK);
            fl_line_style(FL_DOT);
            fl_rect(X + 3, Y + 3, W - 6, H - 6);
            // The line style is shared drawing state; without the reset, later drawing would be
            // dotted too.
            fl_line_style(0);
        }
    }
};

}  // namespace

TBitBtn::TBitBtn(Classes::TComponent* AOwner) : Controls::TWinControl(AOwner, Controls::Toolkit::MakeWidget<TBitBtnWidget>()) {
    // The cast relies on the initialiser above having made exactly this widget type.
    auto* W = static_cast<TBitBtnWidget*>(Widget());
    W->Button = this;
    W->callback(&TBitBtn::Clicked, this);
    W->color(Controls::Toolkit::FaceColor);
}

// The description is built once, on the first call, which also makes the parent class's
// description first.
const System::TMetaClass& TBitBtn::StaticClass() {
    static const System::TMetaClass Info("TBitBtn", &TWinControl::StaticClass(), &System::ComponentFactory<TBitBtn>,
        {
            System::Published<&TBitBtn::GetCancel, &TBitBtn::SetCancel>("Cancel", "FCancel", "SetCancel", nullptr, 0),
            System::Published<&TBitBtn::GetCaption, &TBitBtn::SetCaption>("Caption", "FCaption", "SetCaption"),
            System::Published<&TBitBtn::GetDefault, &TBitBtn::SetDefault>("Default", "FDefault", "SetDefault", nullptr, 0),
            System::Published<&TBitBtn::GetKind, &TBitBtn::SetKind>("Kind", "FKind", "SetKind", nullptr, bkCustom),
            System::Published<&TBitBtn::GetModalResult, &TBitBtn::SetModalResult>("ModalResult", "FModalResult", "FModalResult", nullptr, Controls::mrNone),
            System::Published<&TBitBtn::GetOnClick, &TBitBtn::SetOnClick>("OnClick", "FOnClick", "FOnClick", &Classes::TypeInfo_TNotifyEvent),
        });
    return Info;
}

const System::TMetaClass& TBitBtn::ClassType() const { return StaticClass(); }

// A standard kind overwrites caption and modal result, so values that should differ from the
// standard ones have to be set after the kind. bkCustom leaves both as they are.
void TBitBtn::SetKind(TBitBtnKind Value) {
    switch (Value) {
        case bkCustom: break;
        case bkOK:
            SetCaption("OK");
            FModalResult = Controls::mrOk;
            SetDefault(true);
            break;
        case bkCancel:
            SetCaption("Cancel");
            FModalResult = Controls::mrCancel;
            SetCancel(true);
            break;
        // Thrown before anything is stored, so a rejected kind leaves the button unchanged.
        default: throw SysUtils::Exception("TBitBtn: Kind " + std::to_string(Value) + " is not a button kind");
    }
    FKind = Value;
    Widget()->redraw();
}

void TBitBtn::SetCaption(const std::string& Value) {
    FCaption = Value;
    Widget()->redraw();
}

void TBitBtn::SetDefault(bool Value) {
    FDefault = Value;
    Widget()->redraw();
}

// No redraw: the flag does not show and is read only when Escape arrives.
void TBitBtn::SetCancel(bool Value) { FCancel = Value; }

// The modal result is read after the handler returns, so a handler can still change it, for
// example to mrNone to keep the form open. Without a parent form the result goes nowhere.
void TBitBtn::Click() {
    if (FOnClick.Assigned()) FOnClick(this);
    if (FModalResult != Controls::mrNone)
        if (Forms::TForm* Form = Forms::GetParentForm(this)) Form->SetModalResult(FModalResult);
}

// The pointer is the one the constructor registered as a TBitBtn, so the cast back must name the
// same type.
void TBitBtn::Clicked(Fl_Widget*, void* Button) { static_cast<TBitBtn*>(Button)->Click(); }

}  // namespace Buttons
