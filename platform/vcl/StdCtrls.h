#pragma once
// StdCtrls: the label, a line of text that takes no focus.

#include <string>

#include "platform/vcl/Controls.h"

namespace StdCtrls {

class TLabel : public Controls::TControl {
public:
    // An empty label, 65x17, its caption empty.
    explicit TLabel(Classes::TComponent* AOwner);

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // Published: the text, drawn from the top left as it stands ('&' and '@' are not markup)
    // and cut off at the label's edge.
    const std::string& GetCaption() const { return FCaption; }
    void SetCaption(const std::string& Value);

    // How wide Text is in pixels in the label's font (the display must be open).
    int TextWidth(const std::string& Text) const;

private:
    std::string FCaption;
};

}  // namespace StdCtrls
