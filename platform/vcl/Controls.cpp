/*
 * Keeps the tree of controls in step with the toolkit's tree of widgets. A control stores its
 * bounds relative to its parent, and ApplyBounds converts them to the window coordinates the
 * toolkit uses by adding the parent's client origin. SetParent works through RemoveControl and
 * InsertControl, which update the child list, the parent pointer and the toolkit group, and then
 * applies the bounds afresh. On destruction a container deletes its children first, then partners
 * linked by FreeNotification are told, and last the control leaves its parent.
 */
#include "platform/vcl/Controls.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <algorithm>

#include "platform/rtl/MetaClass.h"
#include "platform/vcl/Toolkit.h"

namespace Controls {

void TControl::TWidgetDeleter::operator()(Fl_Widget* Widget) const {
    // The control owns the widget, not the toolkit's group: leave the group first so that the
    // group never deletes it a second time.
    if (Fl_Group* Parent = Widget->parent()) Parent->remove(Widget);
    delete Widget;
}

// The starting bounds come from the widget, so the size it was built with becomes the control's
// default.
TControl::TControl(Classes::TComponent* AOwner, Fl_Widget* AWidget) : Classes::TComponent(AOwner), FWidget(AWidget) {
    FLeft = AWidget->x();
    FTop = AWidget->y();
    FWidth = AWidget->w();
    FHeight = AWidget->h();
}

TControl::~TControl() {
    // Each link is removed from both sides before the partner is told, so the partner will not
    // later notify a dead control, and the list may change during the call. The derived parts of
    // this object are already gone here: a partner may compare the pointer but must not use it as
    // the derived class.
    while (!FFreeNotifies.empty()) {
        TControl* Other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        std::erase(Other->FFreeNotifies, this);
        Other->Notification(this);
    }
    if (FParent) FParent->RemoveControl(this);
}

const System::TMetaClass& TControl::StaticClass() {
    static const System::TMetaClass Info("TControl", &TComponent::StaticClass(), nullptr,
        {
            System::Published<&TControl::GetLeft, &TControl::SetLeft>("Left", "FLeft", "SetLeft"),
            System::Published<&TControl::GetTop, &TControl::SetTop>("Top", "FTop", "SetTop"),
            System::Published<&TControl::GetWidth, &TControl::SetWidth>("Width", "FWidth", "SetWidth"),
            System::Published<&TControl::GetHeight, &TControl::SetHeight>("Height", "FHeight", "SetHeight"),
            System::Published<&TControl::GetVisible, &TControl::SetVisible>("Visible", "FVisible", "SetVisible", nullptr, 1),
        });
    return Info;
}

const System::TMetaClass& TControl::ClassType() const { return StaticClass(); }

// Both checks come before any change, so a refused parent leaves the control where it was. A null
// parent just detaches it.
void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    if (AParent && !AParent->ChildGroup())
        throw SysUtils::Exception("A " + AParent->ClassName() + " cannot hold other controls");
    // Walks up from the new parent: if B lies inside A, putting A into B meets A on the second
    // step and throws.
    for (TWinControl* P = AParent; P; P = P->FParent)
        if (P == this) throw SysUtils::Exception("A control cannot be its own parent");
    if (FParent) FParent->RemoveControl(this);
    if (AParent) AParent->InsertControl(this);
    // The stored bounds are unchanged but now count from another origin: Left 10 in a parent whose
    // origin is at 100 means 110 in the window.
    ApplyBounds();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = std::max(AWidth, 0);
    FHeight = std::max(AHeight, 0);
    ApplyBounds();
}

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    if (Value) FWidget->show();
    else FWidget->hide();
}

// The link is kept in both lists, so whichever control dies first tells the other. Both lists
// change together, which is why searching one is enough to avoid duplicates.
void TControl::FreeNotification(TControl* AControl) {
    if (!AControl || AControl == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AControl) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(AControl);
        AControl->FFreeNotifies.push_back(this);
    }
}

void TControl::RemoveFreeNotification(TControl* AControl) {
    if (!AControl) return;
    std::erase(FFreeNotifies, AControl);
    std::erase(AControl->FFreeNotifies, this);
}

void TControl::Notification(TControl*) {}

// Recursive through ClientOrigin: a control with Left 5 in a parent with Left 20 that has no
// parent itself gets X = 25.
void TControl::WindowPosition(int& X, int& Y) const {
    X = FLeft;
    Y = FTop;
    if (FParent) {
        int OX = 0, OY = 0;
        FParent->ClientOrigin(OX, OY);
        X += OX;
        Y += OY;
    }
}

void TControl::ApplyBounds() {
    int X = 0, Y = 0;
    WindowPosition(X, Y);
    FWidget->resize(X, Y, FWidth, FHeight);
    // The parent is redrawn rather than the widget alone, because the area the widget has left
    // needs repainting too.
    if (FWidget->parent()) FWidget->parent()->redraw();
    else FWidget->redraw();
}

TWinControl::TWinControl(Classes::TComponent* AOwner, Fl_Widget* AWidget) : TControl(AOwner, AWidget) {}

// Each child's destructor calls RemoveControl, which shortens FControls and so ends the loop.
// ChildGroup already resolves to this class's null version here, so the child's widget leaves its
// toolkit group through the widget deleter instead.
TWinControl::~TWinControl() {
    while (!FControls.empty()) delete FControls.back();
}

const System::TMetaClass& TWinControl::StaticClass() {
    static const System::TMetaClass Info("TWinControl", &TControl::StaticClass(), nullptr,
        {System::Published<&TWinControl::GetTabOrder, &TWinControl::SetTabOrder>("TabOrder", "GetTabOrder", "SetTabOrder")});
    return Info;
}

const System::TMetaClass& TWinControl::ClassType() const { return StaticClass(); }

// Null means the control cannot hold others. SetParent refuses such a parent, and ArrangeChildren
// relies on that, using the group without a test.
Fl_Group* TWinControl::ChildGroup() const { return nullptr; }

// Equal values are allowed; the stable sort in ArrangeChildren then keeps such controls in the
// order they were inserted.
void TWinControl::SetTabOrder(int Value) {
    FTabOrder = std::max(Value, 0);
    if (GetParent()) GetParent()->ArrangeChildren();
}

bool TWinControl::Focused() const { return Fl::focus() == Widget(); }

void TWinControl::SetFocus() { Widget()->take_focus(); }

void TWinControl::ClientOrigin(int& X, int& Y) const { WindowPosition(X, Y); }

void TWinControl::ApplyBounds() {
    TControl::ApplyBounds();
    // The group moved (or scaled) its children with it; put each back where its own bounds say.
    for (TControl* Child : FControls) Child->ApplyBounds();
}

void TWinControl::InsertControl(TControl* AControl) {
    if (auto* Win = dynamic_cast<TWinControl*>(AControl)) {
        // Starting at -1 gives the first focusable child 0. A newcomer goes after the highest
        // value and gaps stay open: 0, 1 and 4 are followed by 5. Any tab order it had before is
        // replaced.
        int Last = -1;
        for (TControl* C : FControls)
            if (auto* W = dynamic_cast<TWinControl*>(C)) Last = std::max(Last, W->FTabOrder);
        Win->FTabOrder = Last + 1;
    }
    FControls.push_back(AControl);
    AControl->FParent = this;
    // This also puts the new widget into the toolkit group.
    ArrangeChildren();
}

// Only detaches: the control is not deleted, and its widget stays with it.
void TWinControl::RemoveControl(TControl* AControl) {
    std::erase(FControls, AControl);
    AControl->FParent = nullptr;
    if (Fl_Group* Group = ChildGroup()) {
        Group->remove(AControl->Widget());
        Group->redraw();
    }
}

// The toolkit moves focus and draws in the order of the group's children, so all widgets are taken
// out and added again in sorted order. A label and controls with tab orders 2 and 0 end up as
// label, 0, 2. Sorting a copy leaves FControls in insertion order.
void TWinControl::ArrangeChildren() {
    Fl_Group* Group = ChildGroup();
    std::vector<TControl*> Order = FControls;
    auto Key = [](TControl* C) {
        auto* W = dynamic_cast<TWinControl*>(C);
        return W ? W->FTabOrder : -1;  // controls that take no focus first: they only draw
    };
    std::stable_sort(Order.begin(), Order.end(), [&](TControl* A, TControl* B) { return Key(A) < Key(B); });
    for (TControl* C : Order) Group->remove(C->Widget());
    for (TControl* C : Order) Group->add(C->Widget());
    Group->redraw();
}

// The search starts with the control itself, so a window yields itself; a control not placed in
// any window yields null.
TWinControl* GetParentWindow(TControl* AControl) {
    for (TControl* C = AControl; C; C = C->GetParent())
        if (auto* W = dynamic_cast<TWinControl*>(C); W && W->Widget()->as_window()) return W;
    return nullptr;
}

}  // namespace Controls
