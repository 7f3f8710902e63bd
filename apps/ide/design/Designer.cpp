#include "apps/ide/design/Designer.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_ask.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "apps/ide/design/FormWindow.h"
#include "apps/ide/design/InspectorWindow.h"
#include "apps/ide/design/MainWindow.h"
#include "apps/ide/design/PathDialog.h"
#include "apps/ide/design/RunWindow.h"
#include "platform/host/Bitmap.h"
#include "platform/host/FileReplace.h"
#include "platform/host/PackageLoader.h"
#include "platform/vcl/Forms.h"

namespace Ide {

namespace {

// The one designer of the process, for the toolkit's global shortcut handler.
TDesigner* Current = nullptr;

}  // namespace

// The image points at the pixel bytes and does not copy them, so the two are kept together. Pixels
// is declared first and is therefore destroyed after Image.
struct TDesigner::TGlyph {
    std::vector<unsigned char> Pixels;
    std::unique_ptr<Fl_RGB_Image> Image;
};

TDesigner::TDesigner(const Host::TPalette& Palette) : FPalette(Palette) {}

TDesigner::~TDesigner() {
    if (Current == this) {
        Fl::remove_handler(&TDesigner::Shortcut);
        Current = nullptr;
    }
    Fl::remove_timeout(&TDesigner::SweepRetired, this);
    // The windows are gone by now: waiting here for cancelled passes holds no one up.
    FRun.reset();
    FRetired.clear();
}

void TDesigner::CloseRun() {
    if (!FRun) return;
    std::unique_ptr<Host::TFormRun> Run = FRun->Release();
    FRun.reset();
    if (!Run) return;
    FRetired.push_back(std::move(Run));
    SweepRetired(this);
}

void TDesigner::SweepRetired(void* Data) {
    auto* Self = static_cast<TDesigner*>(Data);
    std::erase_if(Self->FRetired, [](const std::unique_ptr<Host::TFormRun>& R) { return !R->Busy(); });
    if (!Self->FRetired.empty() && !Fl::has_timeout(&TDesigner::SweepRetired, Self))
        Fl::add_timeout(0.1, &TDesigner::SweepRetired, Self);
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
        if (Change != Host::TDesignChange::File) {
            if (FModel.HasForm()) {
                if (!FForm->shown()) FForm->show();
                if (!FInspector->shown()) FInspector->show();
            } else {
                FForm->hide();
            }
            FInspector->Refresh();
        }
        if (FModel.HasForm()) FForm->Refresh();  // its title tells of unsaved changes too
        if (Change == Host::TDesignChange::Selection) FForm->ShowSelected();
        FMain->Refresh();
    });
    Current = this;
    Fl::add_handler(&TDesigner::Shortcut);

    FMain->Refresh();
    FForm->Refresh();
    FInspector->Refresh();
    FMain->show();
    FInspector->show();
    FForm->show();
    PlaceWindows();
    // A fault the commands did not catch is shown, and the designer goes on with the user's work.
    for (;;) {
        try {
            Forms::Application->Run();
            return;
        } catch (const std::exception& E) {
            ShowError(E.what());
        }
    }
}

namespace {

// How wide the window manager's frame is on each side of a window, from _NET_FRAME_EXTENTS;
// nothing until the window manager has said (or when there is none).
struct TFrame {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
};

std::optional<TFrame> FrameOf(Fl_Window& W) {
    if (!W.shown()) return std::nullopt;
    const Atom Extents = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", True);
    if (Extents == None) return std::nullopt;
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    if (XGetWindowProperty(fl_display, fl_xid(&W), Extents, 0, 4, False, XA_CARDINAL, &Type, &Format, &Count, &After,
                           &Data) != Success || !Data)
        return std::nullopt;
    std::unique_ptr<unsigned char, int (*)(void*)> Owned(Data, XFree);
    if (Format != 32 || Count != 4) return std::nullopt;
    const auto* V = reinterpret_cast<const long*>(Data);
    return TFrame{static_cast<int>(V[0]), static_cast<int>(V[1]), static_cast<int>(V[2]), static_cast<int>(V[3])};
}

// Whether a window manager runs: one that frames windows names itself on the root window.
bool WindowManagerRuns() {
    const Atom Check = XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", True);
    if (Check == None) return false;
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    if (XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), Check, 0, 1, False, XA_WINDOW, &Type, &Format,
                           &Count, &After, &Data) != Success || !Data)
        return false;
    XFree(Data);
    return Count == 1;
}

// Where the window's client area really is on the screen, as the X server has it.
std::pair<int, int> ClientOnScreen(Fl_Window& W) {
    int X = 0, Y = 0;
    ::Window Child;
    XTranslateCoordinates(fl_display, fl_xid(&W), RootWindow(fl_display, fl_screen), 0, 0, &X, &Y, &Child);
    return {X, Y};
}

}  // namespace

void TDesigner::PlaceWindows() {
    Fl_Window* const Windows[] = {FMain.get(), FInspector.get(), FForm.get()};
    // The frames are known once the window manager has framed every window; without a window
    // manager none come, and the windows have no frame. A busy machine can keep a window manager
    // from framing them for seconds; without one the designer does not wait.
    const bool Managed = WindowManagerRuns();
    const auto Settle = [](int Steps) {
        for (int I = 0; I < Steps; ++I) {
            Fl::wait(0.05);
            XSync(fl_display, False);
        }
    };
    for (int Tries = 0; Tries < (Managed ? 200 : 4); ++Tries) {
        Settle(1);
        bool All = true;
        for (Fl_Window* W : Windows) All = FrameOf(*W).has_value() && All;
        if (All) break;
    }
    // Frame rectangles side by side: the main window along the top, the inspector below it on
    // the left, the form to the inspector's right; each client inside its frame. A window
    // manager may read a requested position as its frame's, not the client's, and may answer
    // late: each round moves a window by what is still off, from the frames and places as they
    // are by then, until every window stands where it is wanted.
    for (int Round = 0; Round < (Managed ? 30 : 1); ++Round) {
        TFrame Frames[3];
        for (int I = 0; I < 3; ++I) Frames[I] = FrameOf(*Windows[I]).value_or(TFrame{});
        const int Gap = 2;
        const int MainBottom = Frames[0].Top + FMain->h() + Frames[0].Bottom + Gap;
        const int InspectorRight = Frames[1].Left + FInspector->w() + Frames[1].Right + Gap;
        const int Wanted[3][2] = {{Frames[0].Left, Frames[0].Top},
                                  {Frames[1].Left, MainBottom + Frames[1].Top},
                                  {InspectorRight + Frames[2].Left, MainBottom + Frames[2].Top}};
        if (Round == 0) {
            const int Height[3] = {FMain->h(), std::min(FInspector->h(), Fl::h() - Wanted[1][1] - Frames[1].Bottom),
                                   std::min(FForm->h(), Fl::h() - Wanted[2][1] - Frames[2].Bottom)};
            const int Width[3] = {FMain->w(), FInspector->w(),
                                  std::min(FForm->w(), Fl::w() - Wanted[2][0] - Frames[2].Right)};
            for (int I = 0; I < 3; ++I) Windows[I]->resize(Wanted[I][0], Wanted[I][1], Width[I], Height[I]);
        } else {
            bool Placed = true;
            for (int I = 0; I < 3; ++I) {
                const auto [X, Y] = ClientOnScreen(*Windows[I]);
                if (X == Wanted[I][0] && Y == Wanted[I][1]) continue;
                Placed = false;
                Windows[I]->position(Windows[I]->x() + Wanted[I][0] - X, Windows[I]->y() + Wanted[I][1] - Y);
            }
            if (Placed) break;
        }
        Settle(4);
    }
    Fl::flush();
}

int TDesigner::Shortcut(int Event) {
    // Not while a dialog is up (the picker, a message box): its keys are its own.
    if (Event != FL_SHORTCUT || !Current || Fl::modal()) return 0;
    bool Handled = false;
    Guarded([&] { Handled = Current->FMain->HandleShortcut(); });
    return Handled ? 1 : 0;
}

void TDesigner::Guarded(const std::function<void()>& Command) {
    try {
        Command();
    } catch (const std::exception& E) {
        ShowError(E.what());
    }
}

std::string TDesigner::FileTitle() const {
    std::string Title = FModel.FileName().empty() ? "(not saved)" : std::filesystem::path(FModel.FileName()).filename().string();
    if (FModel.IsModified()) Title += " *";
    return Title;
}

void TDesigner::CommitInspector() { FInspector->CommitPending(); }

void TDesigner::ShowInspector() {
    FInspector->show();
    FInspector->Refresh();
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
    if (!MaySetFormAside()) return;
    const auto Path = AskPath("Open Form", "");
    if (!Path) return;
    Guarded([&] { FModel.Open(*Path); });
}

bool TDesigner::Save() {
    if (!FModel.HasForm()) return false;
    if (FModel.FileName().empty()) return SaveAs();
    return SaveTo(FModel.FileName());
}

bool TDesigner::SaveAs() {
    if (!FModel.HasForm()) return false;
    const std::string Suggested = FModel.FileName().empty() ? FModel.FormName() + ".dfm" : FModel.FileName();
    const auto Path = AskPath("Save Form As", Suggested);
    if (!Path) return false;
    std::error_code Error;
    const bool Same = !FModel.FileName().empty() && std::filesystem::equivalent(*Path, FModel.FileName(), Error);
    if (!Same && std::filesystem::exists(*Path, Error)) {
        fl_message_title("Replace file");
        if (fl_choice("%s is there already. Replace it?", "Cancel", "&Replace", nullptr, Path->c_str()) != 1) return false;
    }
    return SaveTo(*Path);
}

bool TDesigner::SaveTo(const std::string& Path) {
    try {
        FModel.SaveAs(Path);
        return true;
    } catch (const Host::EFileChanged& E) {
        fl_message_title("File changed");
        const int Answer = fl_choice("%s\n\nReload it from the file (losing the changes made here), or save the form "
                                     "elsewhere?", "Cancel", "Save &Elsewhere...", "&Reload", E.what());
        if (Answer == 1) return SaveAs();
        if (Answer == 2) Guarded([&] { FModel.Open(Path); });
        return false;
    } catch (const std::exception& E) {
        ShowError(E.what());
        return false;
    }
}

void TDesigner::CloseForm() {
    if (!FModel.HasForm() || !MaySetFormAside()) return;
    CloseRun();
    FModel.Close();
}

void TDesigner::Quit() {
    if (!MaySetFormAside()) return;
    CloseRun();
    Forms::Application->Terminate();
    FForm->hide();
    FInspector->hide();
    FMain->hide();
}

void TDesigner::Undo() { Guarded([this] { FModel.Undo(); }); }
void TDesigner::Redo() { Guarded([this] { FModel.Redo(); }); }
void TDesigner::Delete() { Guarded([this] { FModel.DeleteSelection(); }); }

void TDesigner::Copy() {
    const std::string Text = FModel.CopyText();
    if (!Text.empty()) Fl::copy(Text.c_str(), static_cast<int>(Text.size()), 1);
}

void TDesigner::Cut() {
    Copy();
    Delete();
}

void TDesigner::Paste() {
    if (!FModel.HasForm()) return;
    // The clipboard arrives later, as an FL_PASTE event to the form window.
    Fl::paste(*FForm, 1);
}

void TDesigner::Place(const System::TMetaClass& Class) {
    if (!FModel.HasForm()) return;
    Arm(nullptr);
    Guarded([&] {
        // The first grid cell that no component's frame touches, wide enough that the names
        // under neighbouring frames ("Dowser10") do not run into each other.
        constexpr int Step = 72;
        for (int Top = 16;; Top += Step)
            for (int Left = 16; Left + TFormWindow::FrameSize < std::max(FForm->w(), 200); Left += Step)
                if (!FModel.ComponentAt(Left, Top, TFormWindow::FrameSize, TFormWindow::FrameSize) &&
                    !FModel.ComponentAt(Left + TFormWindow::FrameSize - 1, Top + TFormWindow::FrameSize - 1,
                                        TFormWindow::FrameSize, TFormWindow::FrameSize)) {
                    FModel.Add(std::string(Class.ClassName()), {Left, Top});
                    return;
                }
    });
}
void TDesigner::SelectAll() {
    if (FModel.HasForm()) FModel.SelectAll();
}

void TDesigner::RunForm() {
    if (!FModel.HasForm()) return;
    // One run at a time: the last one is cancelled before the new one starts.
    CloseRun();
    try {
        FRun = std::make_unique<TRunWindow>(
            std::make_unique<Host::TFormRun>(FPalette, FModel.Form().Store(), FModel.FileName()),
            // Later, outside the window's own callback; a new run's window by then is shown.
            [this] {
                Fl::add_timeout(0, [](void* D) {
                    auto* Self = static_cast<TDesigner*>(D);
                    if (Self->FRun && !Self->FRun->shown()) Self->CloseRun();
                }, this);
            });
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
