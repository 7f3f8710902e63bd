#pragma once
// Shell command lines run as a user types them at a terminal: without the library path the build
// may have set (only what an install itself says is used) and outside any make that may be
// running the tests (whose jobserver a make they start must not try to join).

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace TestSupport {

struct TShellResult {
    int Status = -1;  // the exit status; -1 when the command did not exit normally
    std::string Out;  // standard output and standard error, in the order they came
};

// S in single quotes, for a shell command line.
inline std::string Quote(const std::string& S) {
    std::string Q = "'";
    for (char C : S) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Q + "'";
}

inline TShellResult Sh(const std::string& Command) {
    TShellResult R;
    FILE* P = ::popen(("unset LD_LIBRARY_PATH MAKEFLAGS MFLAGS MAKELEVEL; (" + Command + ") 2>&1").c_str(), "r");
    if (!P) return R;
    char Buffer[65536];
    size_t N;
    while ((N = std::fread(Buffer, 1, sizeof Buffer, P)) > 0) R.Out.append(Buffer, N);
    const int S = ::pclose(P);
    R.Status = WIFEXITED(S) ? WEXITSTATUS(S) : -1;
    return R;
}

}  // namespace TestSupport
