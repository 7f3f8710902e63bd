#pragma once

// Writing the walkers' listings to standard output, whole.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace Bench {

// Writes Size bytes from Data to stdout, on across short writes and interruptions. A reader that
// has gone ends the program with 0 (nothing more to say); any other failure with Program's
// message and 2.
inline void WriteAll(const char* Data, size_t Size, const char* Program) {
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t N = write(STDOUT_FILENO, Data + Done, Size - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0 && errno == EPIPE) _exit(0);
        if (N < 0) {
            std::fprintf(stderr, "%s: write: %s\n", Program, std::strerror(errno));
            _exit(2);
        }
        Done += static_cast<size_t>(N);
    }
}

}  // namespace Bench
