#pragma once
// A window manager (openbox) on the test's X server, for the tests of programs whose windows
// must sit right among a real window manager's frames.

namespace TestSupport {

// Starts openbox on DISPLAY and waits until it manages the screen; it ends with the object, or
// with the test process however that ends. Throws when it cannot start.
class TOpenbox {
public:
    TOpenbox();
    ~TOpenbox();
    TOpenbox(const TOpenbox&) = delete;
    TOpenbox& operator=(const TOpenbox&) = delete;

private:
    int FPid = -1;
};

// The frame the window manager drew around Window: its left, right, top and bottom widths, from
// _NET_FRAME_EXTENTS; all 0 when it has none.
struct TFrameExtents {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
};
TFrameExtents FrameExtents(unsigned long Window);

}  // namespace TestSupport
