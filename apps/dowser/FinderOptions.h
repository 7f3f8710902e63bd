#pragma once
// The finder's command line: what to search, how to print it, what to leave out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Finder {

// Count prints the number of matches alone; Quiet prints nothing and ends at the first match.
enum class TFormat { Lines, Print0, Long, Json, Count, Quiet };
enum class TType { Any, Files, Dirs };
enum class TMode { OneDir, Recursive, Below };

struct TOptions {
    std::vector<std::string> Dirs{"."};  // walked in turn, in this order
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
    size_t Arguments = 0;              // how many DIR and MASK arguments were given
};

// What went wrong with a command line, for "dowser: ..." and exit status 2.
struct TUsageError {
    std::string Message;
};

// Parses argv; throws TUsageError. With three arguments or more the last is MASK and the others
// are DIRs. A DIR or MASK may come back empty (--trace passes them on).
TOptions ParseOptions(int argc, char** argv);

// The text of --help.
const char* HelpText();

}  // namespace Finder
