/*
 * Implements the panel on top of a toolkit group. The bevel is kept as a number and shown as one
 * of the toolkit's box styles, so SetBevelOuter updates both together. Child controls go into the
 * same group that draws the bevel.
 */
#include "platform/vcl/ExtCtrls.h"

#include <FL/Fl_Group.H>

#include "platform/rtl/MetaClass.h"
#include "platform/vcl/Toolkit.h"

namespace ExtCtrls {

namespace {

// A panel takes the focus only for its children: it never keeps it itself.
class TPanelGroup : public Fl_Group {
public:
    TPanelGroup() : Fl_Group(0, 0, 185, 41) {
        // Without a resizable widget the group leaves its children's sizes alone when the panel's
        // size changes.
        resizable(nullptr);
        color(Controls::Toolkit::FaceColor);
    }
};

}  // namespace

TPanel::TPanel(Classes::TComponent* AOwner) : Controls::TWinControl(AOwner, Controls::Toolkit::MakeWidget<TPanelGroup>()) {
    // The field already holds bvRaised, but the widget gets its box only through the setter.
    SetBevelOuter(bvRaised);
}

const System::TMetaClass& TPanel::StaticClass() {
    static const System::TMetaClass Info("TPanel", &TWinControl::StaticClass(), &System::ComponentFactory<TPanel>,
        {System::Published<&TPanel::GetBevelOuter, &TPanel::SetBevelOuter>("BevelOuter", "FBevelOuter", "SetBevelOuter", nullptr, bvRaised)});
    return Info;
}

const System::TMetaClass& TPanel::ClassType() const { return StaticClass(); }

void TPanel::SetBevelOuter(TPanelBevel Value) {
    // Checked before anything is stored, so a refused value leaves the panel as it was.
    if (Value < bvNone || Value > bvRaised)
        throw SysUtils::Exception("TPanel: BevelOuter " + std::to_string(Value) + " is not a bevel");
    FBevelOuter = Value;
    Widget()->box(Value == bvLowered ? FL_THIN_DOWN_BOX : Value == bvRaised ? FL_THIN_UP_BOX : FL_FLAT_BOX);
    Widget()->redraw();
}

Fl_Group* TPanel::ChildGroup() const { return static_cast<Fl_Group*>(Widget()); }

}  // namespace ExtCtrls
