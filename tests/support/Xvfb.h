#pragma once
// The GUI tests' own X server and the tools they drive it with.

#include <string>

namespace TestSupport {

// A private Xvfb (1024x768, 24 bits, no TCP) on a free display. It ends with the object, or
// with the test process however that ends. Throws when it cannot start.
class TXvfbServer {
public:
    TXvfbServer();
    ~TXvfbServer();
    TXvfbServer(const TXvfbServer&) = delete;
    TXvfbServer& operator=(const TXvfbServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& Display() const { return FDisplay; }
    // Ends the server now, dropping every client's connection, and waits until it is gone.
    void Kill();

private:
    int FPid = -1;
    std::string FDisplay;
};

// Starts the test program's own server (a TXvfbServer that lives as long as the process) and
// sets DISPLAY to it.
void StartXvfb();

struct TCommandResult {
    int ExitCode = -1;    // the exit status; 124 or 137 when the time ran out
    std::string Output;  // what it wrote to standard output
};

// Runs a shell command line, killed after TimeoutSeconds.
TCommandResult Run(const std::string& Command, int TimeoutSeconds = 30);

// Waits up to TimeoutSeconds for a shown top-level window titled exactly Title; 0 if none came.
unsigned long WaitForWindow(const std::string& Title, int TimeoutSeconds = 30);

// Asks the window to close the way a window manager's close box does (WM_DELETE_WINDOW).
void SendCloseRequest(unsigned long Window);

// The window's position on the screen and its size, as the X server has them.
struct TGeometry {
    int X = 0, Y = 0, Width = 0, Height = 0;
};
TGeometry WindowGeometry(unsigned long Window);

// Real input through the X test extension; each throws when xdotool fails.
void Click(int X, int Y);        // moves the pointer there and clicks the left button
void DoubleClick(int X, int Y);  // two clicks, close enough in time to count as one double click
void PressKeys(unsigned long Window, const std::string& Keys);  // focuses Window, then presses each

// Saves what the window shows as a PNG; throws on failure.
void SaveWindowImage(unsigned long Window, const std::string& PngPath);

}  // namespace TestSupport
