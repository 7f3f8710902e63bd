#include "tests/support/Openbox.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace TestSupport {

namespace {

using TDisplay = std::unique_ptr<Display, int (*)(Display*)>;

TDisplay OpenDisplay() {
    TDisplay D(XOpenDisplay(nullptr), XCloseDisplay);
    if (!D) throw std::runtime_error("openbox: cannot open the display");
    return D;
}

// A window manager that follows the common hints says so on the root window.
bool Managed(Display* D) {
    const Atom Check = XInternAtom(D, "_NET_SUPPORTING_WM_CHECK", True);
    if (Check == None) return false;
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    const bool Found = XGetWindowProperty(D, DefaultRootWindow(D), Check, 0, 1, False, XA_WINDOW, &Type, &Format, &Count,
                                          &After, &Data) == Success && Data && Count == 1;
    if (Data) XFree(Data);
    return Found;
}

}  // namespace

TOpenbox::TOpenbox() {
    const pid_t Parent = ::getpid();
    const pid_t Child = ::fork();
    if (Child < 0) throw std::runtime_error("openbox: cannot fork");
    if (Child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != Parent) ::_exit(1);
        const int Null = ::open("/dev/null", O_RDWR);
        ::dup2(Null, 0);
        ::dup2(Null, 1);
        ::dup2(Null, 2);
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    FPid = Child;
    TDisplay D = OpenDisplay();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Managed(D.get())) {
        if (::waitpid(FPid, nullptr, WNOHANG) == FPid || std::chrono::steady_clock::now() > Deadline) {
            FPid = -1;
            throw std::runtime_error("openbox did not start (is the openbox package installed?)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TOpenbox::~TOpenbox() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    ::waitpid(FPid, nullptr, 0);
}

TFrameExtents FrameExtents(unsigned long Window) {
    TDisplay D = OpenDisplay();
    const Atom Extents = XInternAtom(D.get(), "_NET_FRAME_EXTENTS", True);
    TFrameExtents Out;
    if (Extents == None) return Out;
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    if (XGetWindowProperty(D.get(), Window, Extents, 0, 4, False, XA_CARDINAL, &Type, &Format, &Count, &After, &Data) ==
            Success && Data && Format == 32 && Count == 4) {
        const auto* V = reinterpret_cast<const long*>(Data);
        Out = {static_cast<int>(V[0]), static_cast<int>(V[1]), static_cast<int>(V[2]), static_cast<int>(V[3])};
    }
    if (Data) XFree(Data);
    return Out;
}

}  // namespace TestSupport
