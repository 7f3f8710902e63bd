#pragma once
// The Run window: the form's search components running (Host::TFormRun), a status line with the
// directory being searched, the matches filled in as they arrive (path, size, time, attributes)
// and their count. The list holds rows, not widgets, so a walk of hundreds of thousands of files
// keeps the window responsive. Closing it destroys the run's components.

#include <memory>
#include <string>
#include <vector>

#include <FL/Fl_Double_Window.H>

#include "platform/host/FormRun.h"

class Fl_Box;
class Fl_Button;

namespace Ide {

class TMatchTable;

class TRunWindow : public Fl_Double_Window {
public:
    // Takes the run, starts it and shows what it finds.
    explicit TRunWindow(std::unique_ptr<Host::TFormRun> Run);
    ~TRunWindow() override;

    // The matches as text, one a line: path, size, time, attributes, tab-separated.
    std::string Text() const;

protected:
    int handle(int Event) override;

private:
    void Heard();
    static void Flush(void* Self);
    void Finish();
    static void Closed(Fl_Widget* Window, void* Self);
    static void CopyClicked(Fl_Widget* Button, void* Self);

    std::unique_ptr<Host::TFormRun> FRun;
    std::vector<Host::TRunMatch> FMatches;
    TMatchTable* FTable;
    Fl_Box* FStatus;
    Fl_Box* FCount;
    Fl_Button* FCopy;
    std::string FStatusText, FCountText;
    bool FFlushPending = false;
};

// A match's DOS time stamp as "2024-05-01 13:45:10", and its attributes as letters ("DA").
std::string DosTimeText(int32_t Time);
std::string AttributeText(int32_t Attr);

}  // namespace Ide
