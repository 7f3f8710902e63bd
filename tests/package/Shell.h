#pragma once
// Running the real programs and tools from a test: a command line's exit status, standard
// output and standard error.

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace PackageTest {

struct TResult {
    int Status = -1;
    std::string Out, Err;
};

inline std::string Quote(const std::string& S) {
    std::string Q = "'";
    // A single quote cannot be escaped inside single quotes: close, add an escaped one, reopen.
    // it's becomes 'it'\''s'.
    for (char C : S) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Q + "'";
}

inline std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

inline TResult Shell(const std::string& Command) {
    // Tests call this from several threads at once: each call needs its own error file.
    static std::atomic<int> Serial = 0;
    const std::string Err = (std::filesystem::temp_directory_path() /
                             ("shell-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial) + ".err")).string();
    TResult R;
    FILE* P = ::popen(("(" + Command + ") 2>" + Quote(Err)).c_str(), "r");
    if (!P) return R;
    char Buf[65536];
    size_t N;
    while ((N = std::fread(Buf, 1, sizeof Buf, P)) > 0) R.Out.append(Buf, N);
    const int S = ::pclose(P);
    R.Status = WIFEXITED(S) ? WEXITSTATUS(S) : -1;
    R.Err = ReadFile(Err);
    std::filesystem::remove(Err);
    return R;
}

// A fresh directory, removed with the object.
struct TTempDir {
    std::filesystem::path Path;
    explicit TTempDir(const std::string& Tag) {
        static std::atomic<int> Serial = 0;
        Path = std::filesystem::temp_directory_path() /
               (Tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial));
        std::filesystem::create_directories(Path);
    }
    ~TTempDir() {
        std::error_code Ec;
        std::filesystem::remove_all(Path, Ec);
    }
    std::string operator/(const std::string& Name) const { return (Path / Name).string(); }
};

}  // namespace PackageTest
