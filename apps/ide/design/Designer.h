#pragma once
// `ide design [FORM]`: the visual designer. Three windows show one model (Host::TDesignModel):
// the main window (menus and the component palette), the form being designed and the Object
// Inspector; Run opens a fourth with the form's search results. This class holds what they
// share and carries out the menu commands.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/DesignModel.h"
#include "platform/host/FormRun.h"
#include "platform/host/Palette.h"

class Fl_RGB_Image;

namespace Ide {

class TMainWindow;
class TFormWindow;
class TInspectorWindow;
class TRunWindow;

class TDesigner {
public:
    explicit TDesigner(const Host::TPalette& Palette);
    ~TDesigner();
    TDesigner(const TDesigner&) = delete;
    TDesigner& operator=(const TDesigner&) = delete;

    // Shows the windows on the form at Path (a new form when Path is empty or names no file yet)
    // and runs until the user quits. Throws EFormError when Path holds a form that does not
    // read, and Forms::EDisplayError when there is no display; either before any window is made.
    void Run(const std::string& Path);

    Host::TDesignModel& Model() { return FModel; }
    const Host::TPalette& Palette() const { return FPalette; }

    // The class the palette has armed for the next click on the form, or null.
    const System::TMetaClass* Armed() const { return FArmed; }
    void Arm(const System::TMetaClass* Class);
    // The palette bitmap of a class, at its own size; null when its package has none.
    Fl_RGB_Image* Glyph(const System::TMetaClass& Class);

    // The menu commands.
    void New();
    void Open();
    // False when the form was not saved (no name chosen, or the file could not be written).
    bool Save();
    bool SaveAs();
    void CloseForm();
    void Quit();
    void Undo();
    void Redo();
    void Delete();
    void SelectAll();
    void RunForm();
    void About();

    // Shows an error in a message box.
    static void ShowError(const std::string& Message);
    // Runs Command, showing what it throws in a message box: no gesture ends the designer.
    static void Guarded(const std::function<void()>& Command);

    // The file's name and, while there are unsaved changes, a mark: "Form1.dfm *", "(not saved) *".
    std::string FileTitle() const;
    // Brings back the Object Inspector after it was closed.
    void ShowInspector();
    // Commits a value being typed in the inspector, so that a command (Save, Quit) sees it.
    void CommitInspector();
    // Copy, Cut and Paste of the selected components through the clipboard.
    void Copy();
    void Cut();
    void Paste();
    // Puts a new component of Class on the form at the first free place and selects it.
    void Place(const System::TMetaClass& Class);

private:
    // Asks Save / Discard / Cancel when the form has unsaved changes; false for Cancel.
    bool MaySetFormAside();
    // Writes the form to Path (asking first before replacing another file there); when another
    // program changed the file, offers to reload it or save elsewhere. False when not saved.
    bool SaveTo(const std::string& Path);
    // Puts the three windows side by side, their frames as the window manager drew them.
    void PlaceWindows();
    // Closes the Run window, if any: its run is cancelled and destroyed once no pass runs, by a
    // timer, so the interface never waits for a pass.
    void CloseRun();
    static void SweepRetired(void* Self);
    // Handles the application's shortcuts in whichever window has the keyboard.
    static int Shortcut(int Event);

    struct TGlyph;
    const Host::TPalette& FPalette;
    Host::TDesignModel FModel;
    const System::TMetaClass* FArmed = nullptr;
    std::map<const System::TMetaClass*, std::unique_ptr<TGlyph>> FGlyphs;
    std::unique_ptr<TMainWindow> FMain;
    std::unique_ptr<TFormWindow> FForm;
    std::unique_ptr<TInspectorWindow> FInspector;
    std::unique_ptr<TRunWindow> FRun;
    std::vector<std::unique_ptr<Host::TFormRun>> FRetired;  // cancelled runs whose passes are ending
    bool FQuitting = false;
};

// Runs the designer on the form at Path (empty for a new form); `ide design`.
int Design(const Host::TPalette& Palette, const std::string& Path);

}  // namespace Ide
