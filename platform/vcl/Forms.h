#pragma once
// Forms: top-level windows (TForm) and the application object that runs their events.

#include <cstdint>
#include <string>

#include "platform/vcl/Controls.h"

namespace Forms {

// There is no display to show forms on: DISPLAY is not set, or no X server accepts a connection
// where it points. The message says which.
class EDisplayError : public SysUtils::Exception {
public:
    using SysUtils::Exception::Exception;
};

// The application: owner of forms made for the program's lifetime, and its message pump, which
// handles the window events and runs the calls other threads post to the main thread.
class TApplication : public Classes::TComponent {
public:
    explicit TApplication(Classes::TComponent* AOwner);

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // Connects to the display (DISPLAY); does nothing when connected already. A program calls it
    // before it makes its first form or control, so that a missing display is an error it can
    // report: it throws EDisplayError. Making a control first opens the display the same way.
    void OpenDisplay();
    bool DisplayIsOpen() const;

    // Handles every pending window event and posted call, without waiting.
    void ProcessMessages();
    // Waits (briefly, at most a fraction of a second) for an event or a post, then handles all
    // that is pending.
    void HandleMessage();
    // Handles messages until Terminate is called or no form is shown any more.
    void Run();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }

private:
    bool FTerminated = false;
};

// The program's one application object; it lives as long as the program.
extern TApplication* Application;

// The frame of a form. Dialog (3) is fixed in size; the others are kept for form files.
using TFormBorderStyle = int32_t;
inline constexpr TFormBorderStyle bsNone = 0;
inline constexpr TFormBorderStyle bsSingle = 1;
inline constexpr TFormBorderStyle bsSizeable = 2;
inline constexpr TFormBorderStyle bsDialog = 3;

// Selects the form constructor that builds a form in code, with no form resource.
struct TCreateNew {};
inline constexpr TCreateNew CreateNew{};

class TForm : public Controls::TWinControl {
public:
    // Create: there are no form resources here, so this builds the empty form as CreateNew does.
    explicit TForm(Classes::TComponent* AOwner);
    // CreateNew: an empty, hidden form of the default size (ClientWidth 320, ClientHeight 240).
    TForm(Classes::TComponent* AOwner, TCreateNew);
    ~TForm() override;

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // Published: the title shown in the frame.
    const std::string& GetCaption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    // Published: the frame; bsDialog keeps the window at its size.
    TFormBorderStyle GetBorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    // Published: the size of the area inside the frame. The frame is the window manager's, so
    // Width and Height are the client size too; Left and Top are the client area's screen
    // position.
    int GetClientWidth() const { return GetWidth(); }
    void SetClientWidth(int Value) { SetWidth(Value); }
    int GetClientHeight() const { return GetHeight(); }
    void SetClientHeight(int Value) { SetHeight(Value); }

    // Shows the form and runs its events until a modal result is set (a button with one, or
    // ModalResult) or the frame is closed, which gives mrCancel; hides it and returns the
    // result. Calls posted from other threads keep running meanwhile.
    Controls::TModalResult ShowModal();
    Controls::TModalResult GetModalResult() const { return FModalResult; }
    void SetModalResult(Controls::TModalResult Value) { FModalResult = Value; }

    void Show();
    void Hide();
    // Closes the form: ends ShowModal with mrCancel when modal, else hides it.
    void Close();
    // True while the form is on the screen.
    bool Showing() const;

    // The control that gets the focus when the form is shown; null for the first in tab order.
    Controls::TWinControl* GetActiveControl() const { return FActiveControl; }
    void SetActiveControl(Controls::TWinControl* Value);

    Fl_Group* ChildGroup() const override;

protected:
    void ApplyBounds() override;
    void ClientOrigin(int& X, int& Y) const override;
    void Notification(Controls::TControl* AControl) override;

private:
    static void CloseRequested(Fl_Widget* Widget, void* Form);
    void FocusFirst();

    std::string FCaption;
    TFormBorderStyle FBorderStyle = bsSizeable;
    Controls::TModalResult FModalResult = Controls::mrNone;
    bool FModal = false;
    Controls::TWinControl* FActiveControl = nullptr;
};

// The form a control is shown on, or null.
TForm* GetParentForm(Controls::TControl* AControl);

}  // namespace Forms
