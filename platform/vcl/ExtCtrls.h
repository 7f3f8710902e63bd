#pragma once
// ExtCtrls: the panel, a bevelled area that holds other controls.

#include <cstdint>

#include "platform/vcl/Controls.h"

namespace ExtCtrls {

// The outer bevel of a panel.
using TPanelBevel = int32_t;
inline constexpr TPanelBevel bvNone = 0;
inline constexpr TPanelBevel bvLowered = 1;
inline constexpr TPanelBevel bvRaised = 2;

class TPanel : public Controls::TWinControl {
public:
    // A raised panel, 185x41; its children's Left/Top count from its top-left corner.
    explicit TPanel(Classes::TComponent* AOwner);

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // Published: the outer bevel, one pixel wide (default bvRaised).
    TPanelBevel GetBevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TPanelBevel Value);

    Fl_Group* ChildGroup() const override;

private:
    TPanelBevel FBevelOuter = bvRaised;
};

}  // namespace ExtCtrls
