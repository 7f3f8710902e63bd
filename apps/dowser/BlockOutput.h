#pragma once
// Standard output gathered into large blocks, written whole; safe to use from several threads.

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

class TBlockOutput {
public:
    explicit TBlockOutput(int Fd) : Fd(Fd) { Buffer.reserve(BlockSize + 4096); }
    ~TBlockOutput() { Flush(); }
    TBlockOutput(const TBlockOutput&) = delete;
    TBlockOutput& operator=(const TBlockOutput&) = delete;

    // Appends pieces as one line; a full block goes out at once.
    template <class... Pieces>
    void Line(const Pieces&... Piece) {
        std::lock_guard Guard(Lock);
        (Buffer.append(std::string_view(Piece)), ...);
        Buffer.push_back('\n');
        if (Buffer.size() >= BlockSize) WriteOut();
    }
    // Why the failed write failed (an errno value).
    int LastError() const { return Error; }
    // Writes what is gathered; false once a write has failed.
    bool Flush() {
        std::lock_guard Guard(Lock);
        WriteOut();
        return !Failed;
    }

private:
    static constexpr size_t BlockSize = 256 * 1024;

    void WriteOut() {
        size_t Done = 0;
        while (!Failed && Done < Buffer.size()) {
            const ssize_t N = ::write(Fd, Buffer.data() + Done, Buffer.size() - Done);
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) {
                Failed = true;
                Error = N < 0 ? errno : EIO;
            }
            else Done += static_cast<size_t>(N);
        }
        Buffer.clear();
    }

    std::mutex Lock;
    int Fd;
    std::string Buffer;
    bool Failed = false;
    int Error = 0;
};
