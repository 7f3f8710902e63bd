/*
 * Starts a private X server as a child process and drives the windows on it, partly through Xlib
 * and partly through command-line tools. The server reports its display number over a pipe, and
 * StartXvfb puts it in DISPLAY, where both the tools and XOpenDisplay(nullptr) look, so DISPLAY
 * has to be set before the window helpers run. Tool commands go through Run, whose exit code the
 * helpers turn into an exception or, in WaitForWindow, into 0.
 */
#include "tests/support/Xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

TXvfbServer::TXvfbServer() {
    int Ready[2];
    if (::pipe(Ready) != 0) throw std::runtime_error("Xvfb: cannot make a pipe");
    const pid_t Parent = ::getpid();
    const pid_t Child = ::fork();
    if (Child < 0) throw std::runtime_error("Xvfb: cannot fork");
    if (Child == 0) {
        // The server must not outlive the test, even one that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, and then no signal would come; a
        // changed parent id shows that case.
        if (::getppid() != Parent) ::_exit(1);
        ::close(Ready[0]);
        int Null = ::open("/dev/null", O_RDWR);
        ::dup2(Null, 0);
        ::dup2(Null, 1);
        ::dup2(Null, 2);
        // A descriptor from pipe stays open across exec, so the server can write to it by number.
        const std::string Fd = std::to_string(Ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", Fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(Ready[1]);
    FPid = Child;
    // Xvfb picks a free display itself and writes its number once it accepts connections.
    std::string Number;
    pollfd P{Ready[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on to the newline. The parent's write end is
    // closed by now: a child that dies early gives end of file here at once, not a 60-second wait.
    while (::poll(&P, 1, 60000) > 0) {
        char Buffer[32];
        const ssize_t N = ::read(Ready[0], Buffer, sizeof Buffer);
        if (N <= 0) break;
        Number.append(Buffer, static_cast<size_t>(N));
        if (Number.find('\n') != std::string::npos) break;
    }
    ::close(Ready[0]);
    while (!Number.empty() && (Number.back() == '\n' || Number.back() == ' ')) Number.pop_back();
    if (Number.empty()) {
        // No destructor runs for a constructor that throws, so the child is ended here.
        Kill();
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    FDisplay = ":" + Number;
}

TXvfbServer::~TXvfbServer() { Kill(); }

void TXvfbServer::Kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    ::waitpid(FPid, nullptr, 0);
    // Once reaped, the pid may be reused by another process; -1 makes a later Kill, such as the
    // destructor's, do nothing.
    FPid = -1;
}

void StartXvfb() {
    static TXvfbServer* Server = new TXvfbServer;  // never destroyed: it ends with the process
    ::setenv("DISPLAY", Server->Display().c_str(), 1);
}

TCommandResult Run(const std::string& Command, int TimeoutSeconds) {
    // The command becomes one single-quoted argument of sh -c. A quote inside it closes the
    // string, adds an escaped quote and reopens it: it's turns into it'\''s. After TimeoutSeconds
    // comes TERM, and KILL 5 seconds later.
    const std::string Line = "timeout -k 5 " + std::to_string(TimeoutSeconds) + " sh -c '" + [&] {
        std::string Quoted;
        for (char C : Command) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
        return Quoted;
    }() + "'";
    TCommandResult Result;
    FILE* Pipe = ::popen(Line.c_str(), "r");
    if (!Pipe) return Result;
    std::array<char, 4096> Buffer;
    size_t N;
    while ((N = std::fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) Result.Output.append(Buffer.data(), N);
    const int WaitStatus = ::pclose(Pipe);
    // Death by a signal is reported as shells do it: signal 9 gives 128 + 9 = 137.
    Result.ExitCode = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : 128 + WTERMSIG(WaitStatus);
    return Result;
}

unsigned long WaitForWindow(const std::string& Title, int TimeoutSeconds) {
    TCommandResult R = Run("xdotool search --sync --onlyvisible --name '^" + Title + "$'", TimeoutSeconds);
    if (R.ExitCode != 0) return 0;
    // xdotool prints one id a line; strtoul stops at the newline and so takes the first match.
    return std::strtoul(R.Output.c_str(), nullptr, 10);
}

namespace {

struct TDisplay {
    Display* D = XOpenDisplay(nullptr);
    ~TDisplay() {
        if (D) XCloseDisplay(D);
    }
};

}  // namespace

void SendCloseRequest(unsigned long Window) {
    TDisplay X;
    if (!X.D) throw std::runtime_error("cannot open the display to send a close request");
    XEvent Event{};
    Event.xclient.type = ClientMessage;
    Event.xclient.window = Window;
    Event.xclient.message_type = XInternAtom(X.D, "WM_PROTOCOLS", False);
    Event.xclient.format = 32;
    Event.xclient.data.l[0] = static_cast<long>(XInternAtom(X.D, "WM_DELETE_WINDOW", False));
    Event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server hands the event to the client that created the window.
    XSendEvent(X.D, Window, False, NoEventMask, &Event);
    XSync(X.D, False);
}

TGeometry WindowGeometry(unsigned long Window) {
    TDisplay X;
    if (!X.D) throw std::runtime_error("cannot open the display to read a window's geometry");
    XWindowAttributes A;
    if (!XGetWindowAttributes(X.D, Window, &A)) throw std::runtime_error("no such window");
    int RootX = 0, RootY = 0;
    ::Window Child;
    // A.x and A.y count from the parent window, which need not be the root, so the window's own
    // corner is translated to root coordinates.
    XTranslateCoordinates(X.D, Window, A.root, 0, 0, &RootX, &RootY, &Child);
    return {RootX, RootY, A.width, A.height};
}

namespace {

void Xdotool(const std::string& Arguments) {
    TCommandResult R = Run("xdotool " + Arguments);
    if (R.ExitCode != 0) throw std::runtime_error("xdotool " + Arguments + " failed (" + std::to_string(R.ExitCode) + ")");
}

}  // namespace

// No --sync: XTEST events run in order, and --sync waits long when the pointer is already there.
void Click(int X, int Y) { Xdotool("mousemove " + std::to_string(X) + " " + std::to_string(Y) + " click 1"); }

void DoubleClick(int X, int Y) {
    Xdotool("mousemove " + std::to_string(X) + " " + std::to_string(Y) + " click --repeat 2 --delay 80 1");
}

void PressKeys(unsigned long Window, const std::string& Keys) {
    // Key events go to whichever window has the focus, so the focus must have arrived before the
    // keys are sent.
    Xdotool("windowfocus --sync " + std::to_string(Window));
    Xdotool("key --delay 60 " + Keys);
}

void SaveWindowImage(unsigned long Window, const std::string& PngPath) {
    TCommandResult R = Run("import -window " + std::to_string(Window) + " 'png:" + PngPath + "'", 60);
    if (R.ExitCode != 0) throw std::runtime_error("import could not save " + PngPath);
}

}  // namespace TestSupport
