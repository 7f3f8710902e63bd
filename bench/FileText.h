#pragma once
// Reading the small files the bench writes and the kernel offers (/proc, /sys, a tool's output).

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace Bench {

// The whole of Path's bytes; empty where it cannot be read.
inline std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Whether Path names anything (a link, by what it leads to).
inline bool Exists(const std::string& Path) {
    struct stat St;
    return stat(Path.c_str(), &St) == 0;
}

}  // namespace Bench
