#pragma once
// The small trees the micro benchmarks walk: made once in a temporary folder, removed at exit.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace Micro {

// A temporary folder, removed with everything in it when this goes.
class TSampleFolder {
public:
    explicit TSampleFolder(const char* Prefix) {
        std::string Template = std::string("/tmp/") + Prefix + "_XXXXXX";
        if (mkdtemp(Template.data()) == nullptr) {
            std::perror("micro_bench: cannot make a folder in /tmp");
            std::exit(2);
        }
        Path = Template;
    }
    ~TSampleFolder() { std::filesystem::remove_all(Path); }
    TSampleFolder(const TSampleFolder&) = delete;
    TSampleFolder& operator=(const TSampleFolder&) = delete;

    std::string Path;
};

// Makes Count empty files file_0 ... in Dir, a sixth each .cpp, .h, .txt, .o, .md and .json.
inline void MakeSampleFiles(const std::string& Dir, int Count) {
    const char* Exts[] = {".cpp", ".h", ".txt", ".o", ".md", ".json"};
    for (int i = 0; i < Count; ++i) {
        const std::string Name = Dir + "/file_" + std::to_string(i) + Exts[i % 6];
        const int Fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (Fd >= 0) close(Fd);
    }
}

}  // namespace Micro
