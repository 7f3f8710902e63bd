#pragma once
// The status line on stderr while a search runs: directories entered, matches, the directory
// being searched. The worker thread counts; the main thread draws a few times a second, from
// FirstDrawAfter on: a search that ends sooner leaves the terminal untouched, not flashed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace Finder {

class TProgressLine {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FirstDrawAfter{200};

    // Start is when the search began, from which FirstDrawAfter counts.
    explicit TProgressLine(int Fd, TClock::time_point Start = TClock::now()) : Fd(Fd), Start(Start) {}

    // Worker thread: a directory is about to be searched / a match was listed.
    void Entered(const std::string& Dir);
    void Matched() { Matches.fetch_add(1, std::memory_order_relaxed); }

    // Main thread: redraws the line, unless Now is still before the first draw is due.
    void Draw(TClock::time_point Now = TClock::now());
    // Any thread: takes the line off the terminal (before output goes there, and at the end).
    void Clear();

    // Held while anything is written to the terminal, so that output and the line do not mix.
    std::mutex TerminalLock;

    // Clear() for a caller that holds TerminalLock already.
    void ClearLocked();

private:
    int Fd;
    TClock::time_point Start;
    std::atomic<uint64_t> Dirs{0}, Matches{0};
    std::mutex CurrentLock;
    std::string Current;
    bool Shown = false;  // guarded by TerminalLock
};

}  // namespace Finder
