#pragma once
// Wildcard matching of entry names, the rules the directory enumeration applies.
//
// A name matches whole and ASCII case-insensitively: '*' is any run (also none), '?' exactly one
// character (one UTF-8 sequence). A mask ending in "." matches only names without a '.' ("*." is
// "no extension"; "." and ".." count as such); a mask ending in ".*" also matches the same name
// without an extension ("*.*" matches every name, "a.*" matches "a"). Everything else is literal.

#include <string>
#include <string_view>

namespace SysUtils {

// True when Name matches Mask under the rules above. An empty mask matches nothing.
bool MatchesMask(std::string_view Name, std::string_view Mask);

// One mask prepared for matching many names: the common shapes ("*", "*.*", "*.", "*.ext") are
// answered without the general matcher. Matches gives exactly what MatchesMask gives.
class TMaskMatcher {
public:
    explicit TMaskMatcher(std::string_view Mask = {});
    bool Matches(std::string_view Name) const;
    bool operator==(const TMaskMatcher&) const = default;  // the same names match

private:
    enum class TKind { Nothing, Everything, NoExtension, Suffix, General };
    TKind Kind = TKind::Nothing;
    std::string Mask;  // the whole mask, or for Suffix the folded text after the '*'
};

}  // namespace SysUtils
