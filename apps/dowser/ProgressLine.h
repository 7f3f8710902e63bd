#pragma once
// The status line on stderr while a search runs: directories entered, matches, the directory
// being searched. The worker thread counts; the main thread draws a few times a second.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Finder {

class TProgressLine {
public:
    explicit TProgressLine(int Fd) : Fd(Fd) {}

    // Worker thread: a directory is about to be searched / a match was listed.
    void Entered(const std::string& Dir);
    void Matched() { Matches.fetch_add(1, std::memory_order_relaxed); }

    // Main thread: redraws the line.
    void Draw();
    // Any thread: takes the line off the terminal (before output goes there, and at the end).
    void Clear();

    // Held while anything is written to the terminal, so that output and the line do not mix.
    std::mutex TerminalLock;

    // Clear() for a caller that holds TerminalLock already.
    void ClearLocked();

private:
    int Fd;
    std::atomic<uint64_t> Dirs{0}, Matches{0};
    std::mutex CurrentLock;
    std::string Current;
    bool Shown = false;  // guarded by TerminalLock
};

}  // namespace Finder
