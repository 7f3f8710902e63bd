#pragma once
// A display name where no X server runs, for running programs that must do without one.

#include <filesystem>
#include <string>

namespace TestSupport {

// ":N" for the first N from 500 with neither a server socket nor a server lock; servers the
// tests start pick their numbers from 0 upward, so they do not meet this one.
inline std::string DeadDisplay() {
    for (int N = 500;; ++N) {
        const std::string Number = std::to_string(N);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + Number) && !std::filesystem::exists("/tmp/.X" + Number + "-lock"))
            return ":" + Number;
    }
}

}  // namespace TestSupport
