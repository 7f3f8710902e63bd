/*
 * Resolves a path to an existing directory, splits it into its level names and shortens text to a
 * measured width. ExpandDirectory comes first: PathLevels relies on its form, absolute with no
 * trailing separator. MinimizeMiddle stands apart and knows nothing of fonts, since the caller
 * supplies the measuring function.
 */
#include "platform/vcl/DirectoryPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace FileCtrl {

namespace {

bool IsDirectory(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

std::string CurrentDirectory() {
    std::error_code Error;
    std::filesystem::path Cwd = std::filesystem::current_path(Error);
    return Error ? std::string("/") : Cwd.string();
}

bool IsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

}  // namespace

std::string ExpandDirectory(const std::string& Path) {
    std::filesystem::path P = Path.empty() ? CurrentDirectory() : Path;
    // Made absolute before the loops below, which count on a leading '/' to stop at.
    if (P.is_relative()) P = std::filesystem::path(CurrentDirectory()) / P;
    std::string Dir = P.lexically_normal().string();
    while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
    // Drops the last name until a directory is left. With neither existing, "/x/y" becomes "/x",
    // then the empty string, which is turned into "/" and ends the loop.
    while (Dir != "/" && !IsDirectory(Dir)) {
        Dir.erase(Dir.find_last_of('/'));
        if (Dir.empty()) Dir = "/";
    }
    return Dir;
}

std::vector<std::string> PathLevels(const std::string& Dir) {
    std::vector<std::string> Levels{"/"};
    size_t Start = 1;
    while (Start < Dir.size()) {
        size_t End = Dir.find('/', Start);
        if (End == std::string::npos) End = Dir.size();
        if (End > Start) Levels.push_back(Dir.substr(Start, End - Start));
        Start = End + 1;
    }
    return Levels;
}

std::string MinimizeMiddle(const std::string& Text, int MaxWidth, const std::function<int(const std::string&)>& Measure) {
    if (Measure(Text) <= MaxWidth) return Text;
    const std::string Dots = "...";
    // Try ever fewer kept bytes; of each count, the head gets two fifths, the tail the rest.
    for (size_t Keep = Text.size() - 1; Keep > 0; --Keep) {
        // Of 10 bytes, the first try keeps 9: 3 at the head and 6 at the tail. Both cuts then move
        // outward past continuation bytes, so a character is dropped whole.
        size_t Head = Keep * 2 / 5;
        size_t Tail = Keep - Head;
        while (Head > 0 && IsContinuation(Text[Head])) --Head;
        size_t TailStart = Text.size() - Tail;
        while (TailStart < Text.size() && IsContinuation(Text[TailStart])) ++TailStart;
        std::string Candidate = Text.substr(0, Head) + Dots + Text.substr(TailStart);
        if (Measure(Candidate) <= MaxWidth) return Candidate;
    }
    return Measure(Dots) <= MaxWidth ? Dots : std::string();
}

}  // namespace FileCtrl
