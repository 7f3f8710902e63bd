#pragma once
// Standard output in large blocks: the search's handlers append from the worker thread and a
// block leaves in one write. A reader that has gone away (a closed pipe) ends the process
// quietly.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace Finder {

class TOutputBuffer {
public:
    // Fd is where the blocks go; when it is a terminal, what is buffered also leaves after
    // FlushAfter, so that a slow search shows its matches as it goes.
    explicit TOutputBuffer(int Fd);

    std::string& Text() { return Buffer; }
    // Call after appending: writes the block out when it is full or (on a terminal) old.
    void Appended() {
        if (Buffer.size() >= Capacity || (IsTerminal && Stale())) Flush();
    }
    // Writes out whatever is buffered. On EPIPE the process exits at once with status 0.
    void Flush();
    // Flush() when Fd is a terminal, where a reader sees output and messages interleaved.
    void FlushIfTerminal() {
        if (IsTerminal) Flush();
    }

    // When a block goes to a terminal, it is written holding TerminalLock (if set), after
    // BeforeTerminalWrite has taken the progress line out of its way.
    std::mutex* TerminalLock = nullptr;
    std::function<void()> BeforeTerminalWrite;

private:
    bool Stale() const;

    static constexpr size_t Capacity = 1 << 20;
    int Fd;
    bool IsTerminal;
    std::string Buffer;
    std::chrono::steady_clock::time_point LastFlush;
};

}  // namespace Finder
