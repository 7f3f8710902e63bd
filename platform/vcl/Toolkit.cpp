#include "platform/vcl/Toolkit.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <atomic>

#include "platform/rtl/MainThreadQueue.h"

namespace Controls::Toolkit {

const Fl_Color HighlightColor = fl_rgb_color(0, 0, 128);
const Fl_Color HighlightTextColor = FL_WHITE;

namespace {

constexpr Fl_Labeltype PlainLabelType = FL_FREE_LABELTYPE;

// One wake-up at a time is enough: the pump runs every post that arrived before it looked, so a
// burst of posts writes the toolkit's wake pipe once instead of filling it.
std::atomic<bool> WakePending{false};

void Wake() {
    if (!WakePending.exchange(true)) Fl::awake();
}

void DrawPlain(const Fl_Label* Label, int X, int Y, int W, int H, Fl_Align Align) {
    if (!Label->value || !*Label->value) return;
    fl_font(Label->font, Label->size);
    fl_color(Label->color);
    const int TextWidth = static_cast<int>(fl_width(Label->value));
    int TX = X + (W - TextWidth) / 2;
    if (Align & FL_ALIGN_LEFT) TX = X;
    else if (Align & FL_ALIGN_RIGHT) TX = X + W - TextWidth;
    int TY = Y + (H - fl_height()) / 2 + fl_height() - fl_descent();
    if (Align & FL_ALIGN_TOP) TY = Y + fl_height() - fl_descent();
    fl_push_clip(X, Y, W, H);
    fl_draw(Label->value, TX, TY);
    fl_pop_clip();
}

void MeasurePlain(const Fl_Label* Label, int& W, int& H) {
    fl_font(Label->font, Label->size);
    W = Label->value ? static_cast<int>(fl_width(Label->value)) : 0;
    H = fl_height();
}

}  // namespace

void Ensure() {
    static bool Done = false;
    if (Done) return;
    Done = true;
    Fl::lock();  // makes Fl::awake() work, and so lets a post from another thread end Fl::wait
    Classes::SetWakeMainThread(&Wake);
    Fl::scheme("none");
    Fl::background(212, 208, 200);
    Fl::set_color(FL_SELECTION_COLOR, HighlightColor);
    Fl::set_labeltype(PlainLabelType, &DrawPlain, &MeasurePlain);
    Fl::visible_focus(1);
}

void Pump(double Seconds) {
    Ensure();
    WakePending.store(false);
    if (Seconds > 0) Fl::wait(Seconds);
    else Fl::check();
    WakePending.store(false);
    Classes::CheckSynchronize(0);
}

Fl_Labeltype PlainLabel() {
    Ensure();
    return PlainLabelType;
}

}  // namespace Controls::Toolkit
