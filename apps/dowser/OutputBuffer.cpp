/*
 * Gathers output in one string and passes it to write in a loop, so a short write resumes where it
 * stopped. Any error but an interrupted call ends the process here, so callers have no result to
 * check.
 */
#include "apps/dowser/OutputBuffer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Finder {

namespace {
constexpr auto TerminalDelay = std::chrono::milliseconds(100);
}

TOutputBuffer::TOutputBuffer(int Fd) : Fd(Fd), IsTerminal(isatty(Fd) == 1), LastFlush(std::chrono::steady_clock::now()) {
    // The extra 64 KiB gives the append that crosses Capacity room to finish without a
    // reallocation.
    Buffer.reserve(Capacity + 64 * 1024);
}

bool TOutputBuffer::Stale() const { return std::chrono::steady_clock::now() - LastFlush >= TerminalDelay; }

void TOutputBuffer::Flush() {
    if (IsTerminal) LastFlush = std::chrono::steady_clock::now();
    if (Buffer.empty()) return;
    std::unique_lock<std::mutex> Lock;
    // Lock stays empty, owning nothing, without a terminal or a mutex.
    if (IsTerminal && TerminalLock != nullptr) Lock = std::unique_lock(*TerminalLock);
    if (IsTerminal && BeforeTerminalWrite) BeforeTerminalWrite();
    size_t Done = 0;
    while (Done < Buffer.size()) {
        ssize_t N = write(Fd, Buffer.data() + Done, Buffer.size() - Done);
        if (N >= 0) {
            Done += static_cast<size_t>(N);
        } else if (errno == EPIPE) {
            _exit(0);  // the reader has what it wanted (dowser ... | head)
        } else if (errno != EINTR) {
            std::fprintf(stderr, "dowser: cannot write the output: %s\n", std::strerror(errno));
            _exit(2);
        }
    }
    Buffer.clear();
}

}  // namespace Finder
