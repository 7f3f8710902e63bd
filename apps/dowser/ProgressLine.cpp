#include "apps/dowser/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string_view>

namespace Finder {

namespace {

void WriteAll(int Fd, std::string_view S) {
    while (!S.empty()) {
        ssize_t N = write(Fd, S.data(), S.size());
        if (N <= 0) return;  // a status line is not worth an error
        S.remove_prefix(static_cast<size_t>(N));
    }
}

// The width of the terminal, so that the line never wraps.
size_t Columns(int Fd) {
    winsize W{};
    if (ioctl(Fd, TIOCGWINSZ, &W) == 0 && W.ws_col > 0) return W.ws_col;
    return 80;
}

}  // namespace

void TProgressLine::Entered(const std::string& Dir) {
    Dirs.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard L(CurrentLock);
    Current = Dir;
}

void TProgressLine::Draw(TClock::time_point Now) {
    if (Now - Start < FirstDrawAfter) return;
    std::string Dir;
    {
        std::lock_guard L(CurrentLock);
        Dir = Current;
    }
    std::string Line = std::to_string(Dirs.load(std::memory_order_relaxed)) + " directories, " +
                       std::to_string(Matches.load(std::memory_order_relaxed)) + " matches";
    size_t Width = Columns(Fd);
    if (!Dir.empty() && Line.size() + 12 < Width) {
        size_t Room = Width - 1 - Line.size() - 2;
        if (Dir.size() > Room) Dir = "..." + Dir.substr(Dir.size() - (Room - 3));
        Line += ", " + Dir;
    }
    std::lock_guard L(TerminalLock);
    WriteAll(Fd, "\r\033[K" + Line);
    Shown = true;
}

void TProgressLine::ClearLocked() {
    if (!Shown) return;
    WriteAll(Fd, "\r\033[K");
    Shown = false;
}

void TProgressLine::Clear() {
    std::lock_guard L(TerminalLock);
    ClearLocked();
}

}  // namespace Finder
