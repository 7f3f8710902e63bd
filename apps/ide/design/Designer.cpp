/*
 * Runs the form designer: it creates the windows, joins them to one design model and carries out
 * the commands they send back. An editing command changes the model, the model tells the
 * subscriber set up in Run, and that subscriber refreshes the windows. Commands that would drop
 * the form ask about unsaved changes first and stop when the answer is Cancel or the save fails.
 * The form is read before the display is opened, and the windows must exist before the shortcut
 * handler is registered, because the handler goes straight to the main window.
 */
#include "apps/ide/design/Designer.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_ask.H>

#include <cstdio>
#include <filesystem>

#include "apps/ide/design/FormWindow.h"
#include "apps/ide/design/InspectorWindow.h"
#include "apps/ide/design/MainWindow.h"
#include "apps/ide/design/RunWindow.h"
#include "platform/host/Bitmap.h"
#include "platform/host/PackageLoader.h"
#include "platform/vcl/Forms.h"

namespace Ide {

namespace {

// The one designer of the process, for the toolkit's global shortcut handler.
TDesigner* Current = nullptr;

const char* const FormPattern = "Form files (*.dfm)\t*";

}  // namespace

// The image points at the pixel bytes and does not copy them, so the two are kept together. Pixels
// is declared first and is therefore destroyed after Image.
struct TDesigner::TGlyph {
    std::vector<unsigned char> Pixels;
    std::unique_ptr<Fl_RGB_Image> Image;
};

TDesigner::TDesigner(const Host::TPalette& Palette) : FPalette(Palette) {}

TDesigner::~TDesigner() {
    // Current is set near the end of Run, so a designer whose Run threw before that has no handler
    // to remove.
    if (Current == this) {
        Fl::remove_handler(&TDesigner::Shortcut);
        Current = nullptr;
    }
    FRun.reset();
}

// Decodes on the first request and answers from FGlyphs afterwards. A class without a bitmap, or
// with one that does not decode, is stored too, with a null Image, so a failure is reported once
// and not at each redraw. The cache keeps ownership of the image.
Fl_RGB_Image* TDesigner::Glyph(const System::TMetaClass& Class) {
    auto It = FGlyphs.find(&Class);
    if (It == FGlyphs.end()) {
        auto G = std::make_unique<TGlyph>();
        for (const Host::TPaletteEntry& E : FPalette.Entries()) {
            if (E.Class != &Class) continue;
            const auto Bmp = Host::TPalette::Bitmap(E);
            if (!Bmp) break;
            try {
                const Host::TRgbImage Rgb = Host::DecodeBmp(*Bmp);
                for (uint32_t P : Rgb.Pixels) {
                    // Splits a pixel into red, green and blue bytes: 0xFF8000 becomes 255, 128, 0.
                    G->Pixels.push_back(static_cast<unsigned char>(P >> 16));
                    G->Pixels.push_back(static_cast<unsigned char>(P >> 8));
                    G->Pixels.push_back(static_cast<unsigned char>(P));
                }
                // Made after the last push_back, since a growing vector could move the bytes the
                // image points at.
                G->Image = std::make_unique<Fl_RGB_Image>(G->Pixels.data(), Rgb.Width, Rgb.Height, 3);
            } catch (const Host::EBitmapError& Error) {
                std::fprintf(stderr, "ide: the palette bitmap of %s does not read: %s\n",
                             std::string(Class.ClassName()).c_str(), Error.what());
            }
            break;
        }
        It = FGlyphs.emplace(&Class, std::move(G)).first;
    }
    return It->second->Image.get();
}

// Null disarms and brings back the normal cursor. The windows are tested because they do not exist
// until Run makes them.
void TDesigner::Arm(const System::TMetaClass* Class) {
    FArmed = Class;
    if (FMain) FMain->Refresh();
    if (FForm) FForm->cursor(Class ? FL_CURSOR_CROSS : FL_CURSOR_DEFAULT);
}

void TDesigner::Run(const std::string& Path) {
    // Read the form before anything is shown: one that does not read is refused as it is.
    if (!Path.empty() && std::filesystem::exists(Path)) FModel.Open(Path);
    else FModel.New(Path);

    Forms::Application->OpenDisplay();
    Forms::Application->ProcessMessages();  // sets the toolkit up as the platform's forms have it

    fl_message_title_default("Dowser IDE");
    FMain = std::make_unique<TMainWindow>(*this);
    FForm = std::make_unique<TFormWindow>(*this);
    FInspector = std::make_unique<TInspectorWindow>(*this);
    // FLTK calls a window's callback for an unused Escape as well as for the close button; the
    // event test keeps Escape from quitting.
    FMain->callback([](Fl_Widget*, void* D) {
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        static_cast<TDesigner*>(D)->Quit();
    }, this);
    FForm->callback([](Fl_Widget*, void* D) {
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        static_cast<TDesigner*>(D)->CloseForm();
    }, this);
    // The inspector is a tool window: closing it hides it until the selection changes.
    FInspector->callback([](Fl_Widget* W, void*) {
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        W->hide();
    });
    FModel.Subscribe([this](Host::TDesignChange Change) {
        // A File change needs only the main window refreshed. After other changes the form window
        // follows the model, and is hidden when there is no form, while the inspector is refreshed
        // either way.
        if (Change != Host::TDesignChange::File) {
            if (FModel.HasForm()) {
                FForm->Refresh();
                if (!FForm->shown()) FForm->show();
                if (!FInspector->shown()) FInspector->show();
            } else {
                FForm->hide();
            }
            FInspector->Refresh();
        }
        FMain->Refresh();
    });
    Current = this;
    Fl::add_handler(&TDesigner::Shortcut);

    // The form was loaded before the subscription, so nothing has filled the windows yet and they
    // are refreshed by hand once.
    FMain->Refresh();
    FForm->Refresh();
    FInspector->Refresh();
    FMain->show();
    FInspector->show();
    FForm->show();
    Forms::Application->Run();
}

int TDesigner::Shortcut(int Event) {
    // Not while a dialog is up (the picker, a message box): its keys are its own.
    if (Event != FL_SHORTCUT || !Current || Fl::modal()) return 0;
    return Current->FMain->HandleShortcut() ? 1 : 0;
}

bool TDesigner::MaySetFormAside() {
    if (!FModel.IsModified()) return true;
    fl_message_title("Unsaved changes");
    // fl_choice returns the index of the button: 0 for Cancel, 1 for Save, 2 for Discard. With
    // Save the outcome of the save decides, so a cancelled file picker or a write error also keeps
    // the form.
    const int Answer = fl_choice("Save the changes to %s?", "Cancel", "&Save", "&Discard", FModel.FormName().c_str());
    if (Answer == 1) return Save();
    return Answer == 2;
}

void TDesigner::New() {
    if (!MaySetFormAside()) return;
    FModel.New();
}

void TDesigner::Open() {
    // Asked before the picker opens. Discard alone loses nothing: if the picker is then cancelled,
    // the form is still there with its changes.
    if (!MaySetFormAside()) return;
    const char* Path = fl_file_chooser("Open Form", FormPattern, nullptr, 0);
    if (!Path) return;
    try {
        FModel.Open(Path);
    } catch (const std::exception& E) {
        ShowError(E.what());
    }
}

bool TDesigner::Save() {
    if (!FModel.HasForm()) return false;
    // A form that has no file yet needs a name, so it takes the Save As route and returns that
    // result.
    if (FModel.FileName().empty()) return SaveAs();
    try {
        FModel.Save();
        return true;
    } catch (const std::exception& E) {
        ShowError(E.what());
        return false;
    }
}

bool TDesigner::SaveAs() {
    if (!FModel.HasForm()) return false;
    // A form named Form1 without a file is offered as Form1.dfm; one with a file is offered under
    // its present name.
    const std::string Suggested = FModel.FileName().empty() ? FModel.FormName() + ".dfm" : FModel.FileName();
    const char* Path = fl_file_chooser("Save Form As", FormPattern, Suggested.c_str(), 0);
    if (!Path) return false;
    try {
        FModel.SaveAs(Path);
        return true;
    } catch (const std::exception& E) {
        ShowError(E.what());
        return false;
    }
}

void TDesigner::CloseForm() {
    if (!FModel.HasForm() || !MaySetFormAside()) return;
    FRun.reset();
    FModel.Close();
}

void TDesigner::Quit() {
    if (!MaySetFormAside()) return;
    FRun.reset();
    Forms::Application->Terminate();
    // Hidden, not deleted: this can be running inside a callback of the main window, which must
    // outlive the call. The windows are destroyed with the designer.
    FForm->hide();
    FInspector->hide();
    FMain->hide();
}

void TDesigner::Undo() { FModel.Undo(); }
void TDesigner::Redo() { FModel.Redo(); }
void TDesigner::Delete() { FModel.DeleteSelection(); }

void TDesigner::SelectAll() {
    if (FModel.HasForm()) FModel.SelectAll();
}

void TDesigner::RunForm() {
    if (!FModel.HasForm()) return;
    // One run at a time: the last one's components go before the new ones start.
    FRun.reset();
    try {
        // Built from the form held in the model, so no save is needed before a run. If
        // construction throws, FRun stays empty and the message is shown.
        FRun = std::make_unique<TRunWindow>(
            std::make_unique<Host::TFormRun>(FPalette, FModel.Form().Store(), FModel.FileName()));
        FRun->show();
    } catch (const std::exception& E) {
        ShowError(E.what());
    }
}

void TDesigner::About() {
    std::string Text = "Dowser IDE, a host for component packages.\n\nLoaded packages:";
    for (Host::TPackage* P : Host::LoadedPackages()) Text += "\n" + P->Name() + ": " + P->Description();
    fl_message_title("About Dowser IDE");
    // The text goes through %s so that a percent sign in a package description is not taken as a
    // format.
    fl_message("%s", Text.c_str());
}

void TDesigner::ShowError(const std::string& Message) {
    fl_message_title("Error");
    fl_alert("%s", Message.c_str());
}

int Design(const Host::TPalette& Palette, const std::string& Path) {
    TDesigner Designer(Palette);
    Designer.Run(Path);
    return 0;
}

}  // namespace Ide
