#pragma once
// Controls: the base of every control (its parent, position and size) and of the controls that
// take the focus and hold other controls. Each control wraps one toolkit widget that it owns.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Component.h"

class Fl_Widget;
class Fl_Group;

namespace Controls {

// What closed a modal form: 0 while it runs, the closing button's value after.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;

// A rectangle in pixels; Right and Bottom lie just outside it.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
};

class TWinControl;

class TControl : public Classes::TComponent {
public:
    // Leaves the parent (the widget leaves its group) and tells the controls that asked to know.
    ~TControl() override;

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // The control that shows this one; null for a top-level form or a control not yet placed.
    TWinControl* GetParent() const { return FParent; }
    void SetParent(TWinControl* AParent);

    // Published: position in pixels relative to the parent's client area (a form's on the
    // screen) and size, applied to the widget exactly as given.
    int GetLeft() const { return FLeft; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    int GetTop() const { return FTop; }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    int GetWidth() const { return FWidth; }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    int GetHeight() const { return FHeight; }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }

    // Published: shown with its parent (true by default; a form starts hidden).
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool Value);

    // Asks to be told (Notification) when AControl is destroyed, and tells AControl the same of
    // this one, so that links between controls never outlive either end.
    void FreeNotification(TControl* AControl);
    void RemoveFreeNotification(TControl* AControl);

    // The toolkit widget this control owns (for the platform's own code and its tests).
    Fl_Widget* Widget() const { return FWidget.get(); }

protected:
    // Takes ownership of the widget, which must not belong to any group yet.
    TControl(Classes::TComponent* AOwner, Fl_Widget* AWidget);

    // AControl, which this control asked about through FreeNotification, is being destroyed.
    virtual void Notification(TControl* AControl);
    // Places the widget where Left/Top/Width/Height say, in its window's coordinates.
    virtual void ApplyBounds();
    // Left/Top of this control in the coordinates of the window that shows it.
    void WindowPosition(int& X, int& Y) const;

private:
    friend class TWinControl;
    struct TWidgetDeleter {
        void operator()(Fl_Widget* Widget) const;
    };

    std::unique_ptr<Fl_Widget, TWidgetDeleter> FWidget;
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    std::vector<TControl*> FFreeNotifies;
};

class TWinControl : public TControl {
public:
    // Destroys the child controls still shown in it, as the platform's parents do.
    ~TWinControl() override;

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // The controls whose parent this is, in the order they were placed.
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(static_cast<size_t>(Index)); }

    // Published: the place in the parent's focus order. Tab visits siblings in ascending
    // TabOrder, ties in the order they were placed; a control placed without one comes last.
    int GetTabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value);

    // True when this control has the keyboard focus; SetFocus gives it the focus.
    bool Focused() const;
    void SetFocus();

    // The widget group child controls are put in; null for a control that holds none.
    virtual Fl_Group* ChildGroup() const;

protected:
    TWinControl(Classes::TComponent* AOwner, Fl_Widget* AWidget);

    void ApplyBounds() override;
    // Where the children's Left/Top count from, in the coordinates of the window.
    virtual void ClientOrigin(int& X, int& Y) const;

private:
    friend class TControl;
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);
    // Orders the group's widgets by TabOrder, which is the order the toolkit moves the focus in.
    void ArrangeChildren();

    std::vector<TControl*> FControls;
    int FTabOrder = 0;
};

// The form that shows AControl (the nearest parent that is a window), or null.
TWinControl* GetParentWindow(TControl* AControl);

}  // namespace Controls
