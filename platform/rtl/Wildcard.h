#pragma once
// Wildcard matching of entry names, the rules the directory enumeration applies.
//
// A name matches whole and ASCII case-insensitively: '*' is any run (also none), '?' exactly one
// character (one UTF-8 sequence). A mask ending in "." matches only names without a '.' ("*." is
// "no extension"; "." and ".." count as such); a mask ending in ".*" also matches the same name
// without an extension ("*.*" matches every name, "a.*" matches "a"). Everything else is literal.

#include <string_view>

namespace SysUtils {

// True when Name matches Mask under the rules above. An empty mask matches nothing.
bool MatchesMask(std::string_view Name, std::string_view Mask);

}  // namespace SysUtils
