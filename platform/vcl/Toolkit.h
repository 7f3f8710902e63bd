#pragma once
// The controls' side of the window toolkit: its one-time set-up, the look every control shares
// and the helpers that create widgets. Only the platform's control code includes this.

#include <FL/Enumerations.H>

class Fl_Widget;

namespace Controls::Toolkit {

// Sets the toolkit up once, on the main thread: its lock (so that posts from other threads can
// wake the event wait), the main-thread queue's wake hook and the shared look.
void Ensure();

// Waits up to Seconds for a window event or a post from another thread, then handles every
// pending event and runs every posted call. Seconds 0 only handles what is already there.
void Pump(double Seconds);

// The font and colours of the platform's dialogs.
inline constexpr Fl_Font TextFont = FL_HELVETICA;
inline constexpr Fl_Fontsize TextSize = 12;
inline constexpr Fl_Color FaceColor = FL_BACKGROUND_COLOR;  // the 3-D face grey
inline constexpr Fl_Color WindowColor = FL_BACKGROUND2_COLOR;  // white of lists and edits
extern const Fl_Color HighlightColor;  // selected item: navy
extern const Fl_Color HighlightTextColor;

// A label type that draws its text as it stands: paths and names may hold '@' and '&', which
// the toolkit's normal labels read as symbols and shortcut marks.
Fl_Labeltype PlainLabel();

// Creates a widget outside any group (the toolkit would otherwise add it to the group being
// built), with the dialog font.
template <class W, class... A>
W* MakeWidget(A... Args);

}  // namespace Controls::Toolkit

#include <FL/Fl_Group.H>

template <class W, class... A>
W* Controls::Toolkit::MakeWidget(A... Args) {
    Ensure();
    Fl_Group::current(nullptr);
    W* Widget = new W(Args...);
    if (Fl_Group* Group = Widget->as_group()) Group->end();
    Fl_Group::current(nullptr);
    Widget->labelfont(TextFont);
    Widget->labelsize(TextSize);
    return Widget;
}
