#pragma once
// The controls' side of the window toolkit: its one-time set-up, the look every control shares
// and the helpers that create widgets. Only the platform's control code includes this.

#include <FL/Enumerations.H>

class Fl_Widget;

namespace Controls::Toolkit {

// Connects to the display DISPLAY names, once, and hands the connection to the toolkit. Throws
// Forms::EDisplayError when there is none; the toolkit is never left to find that out itself,
// since it would end the process. From then on losing the display ends the program with a
// message and exit status 2, without running its static destructors.
void OpenDisplay();
// True once OpenDisplay succeeded.
bool DisplayIsOpen();

// Sets the toolkit up once, on the main thread: the display (OpenDisplay, so it throws without
// one), its lock (so that posts from other threads can wake the event wait), the main-thread
// queue's wake hook and the shared look. Every widget is made after it.
void Ensure();

// Waits up to Seconds for a window event or a post from another thread, then handles every
// pending event and runs every posted call. Seconds 0 only handles what is already there.
// Without a display there are no window events: it services the main-thread queue alone.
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
