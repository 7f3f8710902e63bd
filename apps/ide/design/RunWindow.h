#pragma once
// The Run window: the form's search components running (Host::TFormRun), a status line with the
// directory being searched, what stands in each component's way, the matches filled in as they
// arrive (component, path, size, time, attributes) and their count. The list holds rows, not
// widgets, so a walk of hundreds of thousands of files keeps the window responsive. Stop (or
// Escape) cancels every pass; closing the window cancels too and hands the run back through
// OnClose, never waiting for a pass on the interface thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl_Double_Window.H>

#include "platform/host/FormRun.h"

class Fl_Box;
class Fl_Browser;
class Fl_Button;

namespace Ide {

class TMatchTable;

class TRunWindow : public Fl_Double_Window {
public:
    // Takes the run, starts it and shows what it finds; OnClose is called when the user closes
    // the window (the owner then takes the run with Release and destroys the window).
    TRunWindow(std::unique_ptr<Host::TFormRun> Run, std::function<void()> OnClose);
    ~TRunWindow() override;

    // The problems, each on a line starting "! ", then the matches, one a line: component,
    // path, size, time, attributes, tab-separated.
    std::string Text() const;
    // Cancels every component's pass; the window stays, with what was found until then.
    void Stop();
    // Cancels the run and gives it up, to be destroyed once no pass runs; nothing more is heard.
    std::unique_ptr<Host::TFormRun> Release();

protected:
    int handle(int Event) override;

private:
    void Heard();
    void AddProblems(const std::vector<std::string>& Problems);
    static void Flush(void* Self);
    void Finish();
    static void Closed(Fl_Widget* Window, void* Self);
    static void CopyClicked(Fl_Widget* Button, void* Self);
    static void StopClicked(Fl_Widget* Button, void* Self);

    std::unique_ptr<Host::TFormRun> FRun;
    std::vector<Host::TRunMatch> FMatches;
    TMatchTable* FTable;
    Fl_Box* FStatus;
    Fl_Box* FCount;
    Fl_Browser* FProblems;
    Fl_Button* FCopy;
    Fl_Button* FStop;
    std::function<void()> FOnClose;
    std::string FStatusText, FCountText;
    std::vector<std::string> FProblemLines;
    bool FFlushPending = false;
    bool FStopped = false;
};

// A match's DOS time stamp as "2024-05-01 13:45:10".
std::string DosTimeText(int32_t Time);

}  // namespace Ide
