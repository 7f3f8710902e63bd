#pragma once
// The wildcard rules of the directory enumeration, written a second time, plainly, so that the
// reference walker checks the finder instead of sharing its code: whole name, ASCII
// case-insensitive, '*' any run, '?' one character (one UTF-8 sequence); a mask ending in "."
// takes only names without a '.' ("." and ".." count as such); a mask ending in ".*" also takes
// the name without an extension.

#include <string_view>

namespace Bench {

inline char Fold(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

// '*' and '?' only; iterative with one backtrack point, linear in practice.
inline bool GlobMatch(std::string_view Name, std::string_view Mask) {
    size_t N = 0, M = 0, StarM = std::string_view::npos, StarN = 0;
    while (N < Name.size()) {
        if (M < Mask.size() && Mask[M] == '?') {
            ++N;  // one character: a UTF-8 lead byte and its continuation bytes
            while (N < Name.size() && (static_cast<unsigned char>(Name[N]) & 0xC0) == 0x80) ++N;
            ++M;
        } else if (M < Mask.size() && Mask[M] != '*' && Fold(Mask[M]) == Fold(Name[N])) {
            ++N;
            ++M;
        } else if (M < Mask.size() && Mask[M] == '*') {
            StarM = M++;
            StarN = N;
        } else if (StarM != std::string_view::npos) {
            M = StarM + 1;
            N = ++StarN;
        } else {
            return false;
        }
    }
    while (M < Mask.size() && Mask[M] == '*') ++M;
    return M == Mask.size();
}

inline bool HasNoExtension(std::string_view Name) {
    return Name == "." || Name == ".." || Name.find('.') == std::string_view::npos;
}

inline bool MaskMatches(std::string_view Name, std::string_view Mask) {
    if (!Mask.empty() && Mask.back() == '.')
        return HasNoExtension(Name) && GlobMatch(Name, Mask.substr(0, Mask.size() - 1));
    if (GlobMatch(Name, Mask)) return true;
    if (Mask.size() >= 2 && Mask.substr(Mask.size() - 2) == ".*")
        return HasNoExtension(Name) && GlobMatch(Name, Mask.substr(0, Mask.size() - 2));
    return false;
}

}  // namespace Bench
