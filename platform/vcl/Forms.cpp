/*
 * Puts forms on FLTK double windows and pumps their events through the toolkit. A form's position,
 * size and frame style reach its window in ApplyBounds, which then puts the children back in
 * place. ShowModal runs a loop of its own on the application's HandleMessage and watches
 * FModalResult, so whatever ends a modal run sets that field or hides the window. Close follows
 * the same path: it sets the field during a modal run and hides the form otherwise.
 */
#include "platform/vcl/Forms.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include "platform/rtl/MetaClass.h"
#include "platform/vcl/Toolkit.h"

namespace Forms {

namespace {

// The form's window. The position a form is given must hold even when it equals the toolkit's
// default, so the window exposes the toolkit's "position was set" switch.
class TFormWindow : public Fl_Double_Window {
public:
    TFormWindow() : Fl_Double_Window(320, 240) {}
    using Fl_Double_Window::force_position;
};

// The cast is unchecked; it holds because the TForm constructor gives the base class a TFormWindow
// as its widget.
TFormWindow* WindowOf(const TForm& Form) { return static_cast<TFormWindow*>(Form.Widget()); }

TApplication TheApplication(nullptr);

}  // namespace

// The address is a constant, so this pointer is set before the constructors of static objects run.
TApplication* Application = &TheApplication;

TApplication::TApplication(Classes::TComponent* AOwner) : Classes::TComponent(AOwner) {}

const System::TMetaClass& TApplication::StaticClass() {
    static const System::TMetaClass Info("TApplication", &TComponent::StaticClass(), nullptr);
    return Info;
}

const System::TMetaClass& TApplication::ClassType() const { return StaticClass(); }

void TApplication::OpenDisplay() { Controls::Toolkit::OpenDisplay(); }

bool TApplication::DisplayIsOpen() const { return Controls::Toolkit::DisplayIsOpen(); }

void TApplication::ProcessMessages() { Controls::Toolkit::Pump(0); }

void TApplication::HandleMessage() { Controls::Toolkit::Pump(0.5); }

// Both conditions are looked at between rounds of messages, and a round waits at most half a
// second, so Terminate takes effect within that time plus whatever the handlers take. With no
// window shown at the start it returns at once.
void TApplication::Run() {
    while (!FTerminated && Fl::first_window()) HandleMessage();
}

TForm::TForm(Classes::TComponent* AOwner) : TForm(AOwner, CreateNew) {}

TForm::TForm(Classes::TComponent* AOwner, TCreateNew)
    : Controls::TWinControl(AOwner, Controls::Toolkit::MakeWidget<TFormWindow>()) {
    auto* Window = WindowOf(*this);
    Window->resizable(nullptr);
    Window->color(Controls::Toolkit::FaceColor);
    Window->callback(&TForm::CloseRequested, this);
    SetVisible(false);
}

TForm::~TForm() {
    // Children go first (their widgets leave this window), while this is still a form.
    while (ControlCount() > 0) delete Controls(ControlCount() - 1);
    WindowOf(*this)->hide();
}

const System::TMetaClass& TForm::StaticClass() {
    // Built on the first call, which asks the base class for its description first, so the two are
    // made in the right order whatever the order of static set-up.
    static const System::TMetaClass Info("TForm", &TWinControl::StaticClass(), &System::ComponentFactory<TForm>,
        {
            System::Published<&TForm::GetBorderStyle, &TForm::SetBorderStyle>("BorderStyle", "FBorderStyle", "SetBorderStyle", nullptr, bsSizeable),
            System::Published<&TForm::GetCaption, &TForm::SetCaption>("Caption", "GetCaption", "SetCaption"),
            System::Published<&TForm::GetClientHeight, &TForm::SetClientHeight>("ClientHeight", "GetClientHeight", "SetClientHeight"),
            System::Published<&TForm::GetClientWidth, &TForm::SetClientWidth>("ClientWidth", "GetClientWidth", "SetClientWidth"),
        });
    return Info;
}

const System::TMetaClass& TForm::ClassType() const { return StaticClass(); }

void TForm::SetCaption(const std::string& Value) {
    FCaption = Value;
    // FLTK keeps its own copy of the text, so the window does not depend on the caller's string.
    WindowOf(*this)->copy_label(Value.c_str());
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
    FBorderStyle = Value;
    // The style takes effect through the size limits that ApplyBounds sets.
    ApplyBounds();
}

Fl_Group* TForm::ChildGroup() const { return WindowOf(*this); }

// FLTK places a window's children relative to that window, so the client area starts at 0,0
// wherever the form is on the screen.
void TForm::ClientOrigin(int& X, int& Y) const { X = Y = 0; }

void TForm::ApplyBounds() {
    auto* Window = WindowOf(*this);
    Window->resize(GetLeft(), GetTop(), GetWidth(), GetHeight());
    Window->force_position(1);
    // Equal minimum and maximum fix the size: a 320x240 dialog may be 320 to 320 wide and 240 to
    // 240 high. The limits come from the current bounds, so they are set again after every resize.
    // For the other styles a maximum of 0 means no limit.
    if (FBorderStyle == bsDialog) Window->size_range(GetWidth(), GetHeight(), GetWidth(), GetHeight());
    else Window->size_range(1, 1, 0, 0);
    // The window may have moved its children with it; put each back where its bounds say.
    for (int I = 0; I < ControlCount(); ++I) {
        Controls::TControl* C = Controls(I);
        C->SetBounds(C->GetLeft(), C->GetTop(), C->GetWidth(), C->GetHeight());
    }
    Window->redraw();
}

void TForm::Notification(Controls::TControl* AControl) {
    TWinControl::Notification(AControl);
    // Forgets a control that is going away, so that FocusFirst does not call into a destroyed one.
    if (AControl == FActiveControl) FActiveControl = nullptr;
}

void TForm::SetActiveControl(Controls::TWinControl* Value) {
    if (FActiveControl) RemoveFreeNotification(FActiveControl);
    FActiveControl = Value;
    if (Value) {
        FreeNotification(Value);
        // On a form not yet showing the control is just remembered; ShowModal focuses it later
        // through FocusFirst.
        if (Showing()) Value->SetFocus();
    }
}

void TForm::Show() {
    Controls::Toolkit::Ensure();
    SetVisible(true);
}

void TForm::Hide() {
    SetVisible(false);
    Fl::flush();  // gone from the screen now, even if the program does not come back to its events soon
}

// FLTK reports a minimized window as shown but not visible, so such a form does not count as
// showing.
bool TForm::Showing() const { return WindowOf(*this)->shown() && WindowOf(*this)->visible(); }

void TForm::Close() {
    // A modal form stays up here; the loop in ShowModal sees the result, and leaving that loop
    // hides the form.
    if (FModal) FModalResult = Controls::mrCancel;
    else Hide();
}

void TForm::CloseRequested(Fl_Widget*, void* Form) {
    // The frame's close box, the window manager's close request and Escape all end here.
    static_cast<TForm*>(Form)->Close();
}

// Tries the active control, then the window's children in their order, and stops at the first that
// accepts the focus.
void TForm::FocusFirst() {
    if (FActiveControl && FActiveControl->Widget()->take_focus()) return;
    Fl_Group* Window = WindowOf(*this);
    for (int I = 0; I < Window->children(); ++I)
        if (Window->child(I)->take_focus()) return;
}

Controls::TModalResult TForm::ShowModal() {
    // Thrown before any state changes, so the modal run already in progress goes on undisturbed.
    if (FModal) throw SysUtils::Exception("Form '" + FCaption + "' is already shown modally");
    auto* Window = WindowOf(*this);
    // The result of an earlier run is still stored; left in place, it would end the loop before it
    // began.
    FModalResult = Controls::mrNone;
    FModal = true;
    Window->set_modal();
    // Its destructor ends the modal state on return and also when an exception leaves the loop.
    struct TEnd {
        TForm* Form;
        ~TEnd() {
            WindowOf(*Form)->set_non_modal();
            Form->FModal = false;
            Form->Hide();
        }
    } End{this};
    Show();
    FocusFirst();
    while (FModalResult == Controls::mrNone) {
        if (!Window->shown()) {
            FModalResult = Controls::mrCancel;  // hidden by other means: the same as closing it
            break;
        }
        Application->HandleMessage();
    }
    return FModalResult;
}

// The search starts at the control itself, so a form gives itself; null gives null.
TForm* GetParentForm(Controls::TControl* AControl) {
    for (Controls::TControl* C = AControl; C; C = C->GetParent())
        if (auto* Form = dynamic_cast<TForm*>(C)) return Form;
    return nullptr;
}

}  // namespace Forms
