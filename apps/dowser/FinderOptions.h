#pragma once
// The finder's command line: what to search, how to print it, what to leave out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Finder {

enum class TFormat { Lines, Print0, Long, Json };
enum class TType { Any, Files, Dirs };
enum class TMode { OneDir, Recursive, Below };

struct TOptions {
    std::string Dir = ".";
    std::string Mask = "*";
    TMode Mode = TMode::OneDir;
    TFormat Format = TFormat::Lines;
    std::string FormatOption;          // the option that chose Format, as it was given
    TType Type = TType::Any;
    bool All = false;                  // keep "." and ".."
    int64_t MaxResults = -1;           // -1: no limit
    std::optional<bool> Progress;      // unset: only when stderr is a terminal
    bool Trace = false;
    std::string NotForTrace;           // the first option given that --trace does not take
    bool Help = false;
    bool Version = false;
    size_t Arguments = 0;              // how many of DIR and MASK were given
};

// What went wrong with a command line, for "dowser: ..." and exit status 2.
struct TUsageError {
    std::string Message;
};

// Parses argv; throws TUsageError. DIR and MASK may come back empty (--trace passes them on).
TOptions ParseOptions(int argc, char** argv);

// The text of --help.
const char* HelpText();

}  // namespace Finder
