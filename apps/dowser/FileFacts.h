#pragma once
// What -l and --json show of a match, read from the file itself.
//
// The search reports a packed MS-DOS time (two-second steps, 1980 to 2107) and the low 32 bits of
// the size: those are the component's values, and --trace shows them as they are. People and
// scripts reading -l and --json are told the file's real size and modification time instead.

#include <cstdint>
#include <string>

namespace Finder {

struct TFileFacts {
    bool Known = false;    // false when the file could not be stat'ed (gone, or no permission)
    int64_t Size = 0;      // bytes
    int64_t MTimeSec = 0;  // last modification, seconds since the epoch
    int32_t MTimeNsec = 0; // and nanoseconds within that second
};

// Stats Path following a symbolic link, as the attributes do, and the link itself when it cannot
// be followed (it leads nowhere, or where this user may not look). A path too long for one
// system call is reached in steps.
TFileFacts ReadFileFacts(const std::string& Path);

}  // namespace Finder
