#pragma once
// The end of a program's standard output: all of it written, or the program says why and
// fails. A reader that has gone away (a closed pipe: `ide run | head -1`) is no failure; the
// programs ignore SIGPIPE so that it shows as EPIPE here.

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Apps {

// Flushes standard output. 0 when everything reached it or its reader went away; otherwise
// prints "PROGRAM: cannot write the output: WHY" and gives 2.
inline int FinishOutput(const char* Program) {
    // When an earlier write failed and this flush has nothing left to try, the reason is the
    // one that write left in errno.
    const int Earlier = errno;
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int Error = errno ? errno : Earlier ? Earlier : EIO;
    if (Error == EPIPE) return 0;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", Program, std::strerror(Error));
    return 2;
}

}  // namespace Apps
