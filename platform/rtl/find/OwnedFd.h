#pragma once
// A descriptor with one owner. Internal to the enumeration.

#include <utility>

namespace SysUtils {

// An open descriptor, closed when its owner goes.
class TOwnedFd {
public:
    TOwnedFd() = default;
    explicit TOwnedFd(int Fd) : Fd(Fd) {}
    TOwnedFd(TOwnedFd&& O) noexcept : Fd(std::exchange(O.Fd, -1)) {}
    TOwnedFd& operator=(TOwnedFd&& O) noexcept {
        if (this != &O) Reset(std::exchange(O.Fd, -1));
        return *this;
    }
    ~TOwnedFd() { Reset(); }
    TOwnedFd(const TOwnedFd&) = delete;
    TOwnedFd& operator=(const TOwnedFd&) = delete;

    int Get() const { return Fd; }
    int Release() { return std::exchange(Fd, -1); }
    void Reset(int NewFd = -1);

private:
    int Fd = -1;
};

}  // namespace SysUtils
