#include "apps/ide/design/PathDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>

namespace Ide {

namespace {

constexpr int Width = 460, Height = 92, Margin = 10, ButtonWidth = 80, ButtonHeight = 26;

struct TPathDialog {
    Fl_Double_Window Window{Width, Height};
    Fl_Input* Path;
    int Result = 0;  // 1 for OK

    explicit TPathDialog(const std::string& Title) {
        Window.copy_label(Title.c_str());
        Path = new Fl_Input(Margin + 40, Margin, Width - 2 * Margin - 40, 24, "Path:");
        auto* Browse = new Fl_Button(Margin, Height - Margin - ButtonHeight, ButtonWidth, ButtonHeight, "&Browse...");
        auto* Ok = new Fl_Return_Button(Width - 2 * (ButtonWidth + Margin), Height - Margin - ButtonHeight, ButtonWidth,
                                        ButtonHeight, "OK");
        auto* Cancel = new Fl_Button(Width - ButtonWidth - Margin, Height - Margin - ButtonHeight, ButtonWidth,
                                     ButtonHeight, "Cancel");
        Browse->callback([](Fl_Widget*, void* D) {
            auto* Self = static_cast<TPathDialog*>(D);
            // The chooser's own box completes as one types; only its final choice is taken.
            if (const char* Picked = fl_file_chooser(Self->Window.label(), "Form files (*.dfm)\t*", Self->Path->value(), 0))
                Self->Path->value(Picked);
        }, this);
        Ok->callback([](Fl_Widget*, void* D) { static_cast<TPathDialog*>(D)->Close(1); }, this);
        Cancel->callback([](Fl_Widget*, void* D) { static_cast<TPathDialog*>(D)->Close(0); }, this);
        Window.callback([](Fl_Widget*, void* D) { static_cast<TPathDialog*>(D)->Close(0); }, this);
        Window.end();
        Window.set_modal();
    }

    void Close(int R) {
        Result = R;
        Window.hide();
    }
};

}  // namespace

std::optional<std::string> AskPath(const std::string& Title, const std::string& Initial) {
    TPathDialog D(Title);
    D.Path->value(Initial.c_str());
    D.Window.show();
    D.Path->take_focus();
    D.Path->position(D.Path->size(), 0);
    while (D.Window.shown()) Fl::wait();
    const std::string Path = D.Path->value();
    if (D.Result != 1 || Path.empty()) return std::nullopt;
    return Path;
}

}  // namespace Ide
