#include "platform/vcl/Toolkit.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rtl/MainThreadQueue.h"
#include "platform/vcl/Forms.h"

// Last, so that the macros the X headers define (None, Status, Bool) reach none of the headers above.
#include <FL/x.H>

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

std::string DisplayName;  // as DISPLAY gave it when the display was opened

// The program's last words when the display goes away under it. Exiting normally would run the
// static destructors, which would destroy windows on a connection that is gone.
[[noreturn]] void DisplayGone(const std::string& Why) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: lost the display %s: %s\n", program_invocation_short_name, DisplayName.c_str(), Why.c_str());
    std::fflush(stderr);
    ::_exit(2);
}

int IoErrorHandler(Display*) { DisplayGone("the connection to the X server broke"); }

// The toolkit's fatal errors are all about its display.
void FatalHandler(const char* Format, ...) {
    char Message[512];
    va_list Args;
    va_start(Args, Format);
    std::vsnprintf(Message, sizeof Message, Format, Args);
    va_end(Args);
    DisplayGone(Message);
}

void MeasurePlain(const Fl_Label* Label, int& W, int& H) {
    fl_font(Label->font, Label->size);
    W = Label->value ? static_cast<int>(fl_width(Label->value)) : 0;
    H = fl_height();
}

}  // namespace

void OpenDisplay() {
    if (fl_display) return;
    const char* Name = std::getenv("DISPLAY");
    if (!Name || !*Name) throw Forms::EDisplayError("cannot open the display: DISPLAY is not set");
    ::Display* Connection = XOpenDisplay(Name);
    if (!Connection)
        throw Forms::EDisplayError(std::string("cannot open the display ") + Name + ": no X server accepts a connection there");
    DisplayName = Name;
    Fl::fatal = &FatalHandler;
    fl_open_display(Connection);
    XSetIOErrorHandler(&IoErrorHandler);
}

bool DisplayIsOpen() { return fl_display != nullptr; }

void Ensure() {
    static bool Done = false;
    if (Done) return;
    OpenDisplay();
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
    if (!DisplayIsOpen()) {
        Classes::CheckSynchronize(static_cast<int>(Seconds * 1000));
        return;
    }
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
