/*
 * Shows a label as an FLTK box without a background and measures text in that box's font. The
 * caption is held twice, in FCaption for reading back and as the box's own copy for drawing, and
 * SetCaption updates both.
 */
#include "platform/vcl/StdCtrls.h"

#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "platform/rtl/MetaClass.h"
#include "platform/vcl/Toolkit.h"

namespace StdCtrls {

namespace {

Fl_Box* MakeLabelBox() {
    auto* Box = Controls::Toolkit::MakeWidget<Fl_Box>(0, 0, 65, 17);
    Box->box(FL_NO_BOX);
    Box->labeltype(Controls::Toolkit::PlainLabel());
    Box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    return Box;
}

}  // namespace

TLabel::TLabel(Classes::TComponent* AOwner) : Controls::TControl(AOwner, MakeLabelBox()) {}

const System::TMetaClass& TLabel::StaticClass() {
    static const System::TMetaClass Info("TLabel", &TControl::StaticClass(), &System::ComponentFactory<TLabel>,
        {System::Published<&TLabel::GetCaption, &TLabel::SetCaption>("Caption", "GetCaption", "SetCaption")});
    return Info;
}

const System::TMetaClass& TLabel::ClassType() const { return StaticClass(); }

void TLabel::SetCaption(const std::string& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    Widget()->copy_label(Value.c_str());
    // The box paints no background, so the parent has to redraw to wipe out the old text.
    if (Widget()->parent()) Widget()->parent()->redraw();
    Widget()->redraw();
}

int TLabel::TextWidth(const std::string& Text) const {
    // Font metrics need the display connection; this does nothing once it is open.
    fl_open_display();
    fl_font(Widget()->labelfont(), Widget()->labelsize());
    // The length passed is in bytes. Adding 0.5 rounds to the nearest pixel: 41.6 gives 42, 41.4
    // gives 41.
    return static_cast<int>(fl_width(Text.c_str(), static_cast<int>(Text.size())) + 0.5);
}

}  // namespace StdCtrls
