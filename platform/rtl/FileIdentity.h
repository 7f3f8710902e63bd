#pragma once
// The identity of a file on this system: two paths name the same file when these are equal.

#include <cstdint>
#include <optional>
#include <string>

namespace SysUtils {

struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;

    bool operator==(const TFileIdentity&) const = default;
};

// The identity of the file Path names, links followed; empty when it cannot be looked up.
std::optional<TFileIdentity> GetFileIdentity(const std::string& Path);

}  // namespace SysUtils
