#pragma once
// A directory tree made for one test under the system's temporary folder, removed afterwards.

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace TestSupport {

class TTempTree {
public:
    // Makes the root and, below it, each path in Dirs as a directory (files: see AddFile).
    explicit TTempTree(std::initializer_list<std::string> Dirs = {}) {
        std::string Template = (std::filesystem::temp_directory_path() / "dowser-XXXXXX").string();
        if (!::mkdtemp(Template.data())) throw std::runtime_error("cannot make a temporary directory");
        Root = Template;
        for (const std::string& D : Dirs) std::filesystem::create_directories(Root + "/" + D);
    }
    ~TTempTree() {
        std::error_code Ignored;
        std::filesystem::remove_all(Root, Ignored);
    }
    TTempTree(const TTempTree&) = delete;
    TTempTree& operator=(const TTempTree&) = delete;

    void AddFile(const std::string& Name) const { std::ofstream(Root + "/" + Name) << "x"; }
    std::string Path(const std::string& Relative) const { return Root + "/" + Relative; }

    std::string Root;
};

}  // namespace TestSupport
