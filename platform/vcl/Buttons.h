#pragma once
// Buttons: the push button with a glyph, and its standard kinds.

#include <cstdint>
#include <string>

#include "platform/rtl/NotifyEvent.h"
#include "platform/vcl/Controls.h"

namespace Buttons {

// The standard buttons. OK: a check glyph, caption "OK", modal result mrOk, pressed by Enter.
// Cancel: a cross glyph, caption "Cancel", modal result mrCancel, pressed by Escape.
using TBitBtnKind = int32_t;
inline constexpr TBitBtnKind bkCustom = 0;
inline constexpr TBitBtnKind bkOK = 1;
inline constexpr TBitBtnKind bkCancel = 2;

class TBitBtn : public Controls::TWinControl {
public:
    // A custom button, 75x25, with no caption and no modal result.
    explicit TBitBtn(Classes::TComponent* AOwner);

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // Published: the kind; setting it sets the caption, glyph, modal result and key.
    TBitBtnKind GetKind() const { return FKind; }
    void SetKind(TBitBtnKind Value);
    // Published.
    const std::string& GetCaption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    // Published: what a click sets as its form's modal result (mrNone: the form stays).
    Controls::TModalResult GetModalResult() const { return FModalResult; }
    void SetModalResult(Controls::TModalResult Value) { FModalResult = Value; }
    // Published: Enter presses a Default button unless the focused control takes Enter itself;
    // Escape presses a Cancel button.
    bool GetDefault() const { return FDefault; }
    void SetDefault(bool Value);
    bool GetCancel() const { return FCancel; }
    void SetCancel(bool Value);
    // Published: called on every click, before the modal result is set.
    Classes::TNotifyEvent GetOnClick() const { return FOnClick; }
    void SetOnClick(Classes::TNotifyEvent Value) { FOnClick = Value; }

    // Presses the button: OnClick, then the modal result goes to the form.
    void Click();

private:
    static void Clicked(Fl_Widget* Widget, void* Button);

    TBitBtnKind FKind = bkCustom;
    std::string FCaption;
    Controls::TModalResult FModalResult = Controls::mrNone;
    bool FDefault = false;
    bool FCancel = false;
    Classes::TNotifyEvent FOnClick;
};

}  // namespace Buttons
