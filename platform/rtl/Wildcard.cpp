#include "platform/rtl/Wildcard.h"

namespace SysUtils {

namespace {

inline unsigned char Fold(unsigned char C) { return (C >= 'A' && C <= 'Z') ? static_cast<unsigned char>(C + 32) : C; }

// Length of the character starting at Name[I]: a lead byte and the continuation bytes after it.
inline size_t CharLength(std::string_view Name, size_t I) {
    size_t N = 1;
    if (static_cast<unsigned char>(Name[I]) >= 0xC0)
        while (I + N < Name.size() && (static_cast<unsigned char>(Name[I + N]) & 0xC0) == 0x80) ++N;
    return N;
}

// A literal mask character matches a name character only whole: a lead byte in the mask never
// matches the start of a longer sequence in the name.
inline bool SameCharacter(std::string_view Name, size_t N, std::string_view Mask, size_t M) {
    size_t Length = CharLength(Name, N);
    if (CharLength(Mask, M) != Length) return false;
    for (size_t K = 0; K < Length; ++K)
        if (Fold(static_cast<unsigned char>(Name[N + K])) != Fold(static_cast<unsigned char>(Mask[M + K]))) return false;
    return true;
}

// Whole-name match of '*' and '?'. On a mismatch only the most recent '*' is widened: an earlier
// star can never help once a later one matched, so the cost stays O(name x mask) at worst and
// masks such as "*a*a*a*b" cannot blow up.
bool WholeMatch(std::string_view Name, std::string_view Mask) {
    size_t N = 0, M = 0;
    size_t StarMask = std::string_view::npos, StarName = 0;
    while (N < Name.size()) {
        if (M < Mask.size() && Mask[M] == '*') {
            StarMask = M++;
            StarName = N;
        } else if (M < Mask.size() && Mask[M] == '?') {
            N += CharLength(Name, N);
            ++M;
        } else if (M < Mask.size() && SameCharacter(Name, N, Mask, M)) {
            N += CharLength(Name, N);
            M += CharLength(Mask, M);
        } else if (StarMask != std::string_view::npos) {
            M = StarMask + 1;
            StarName += CharLength(Name, StarName);
            N = StarName;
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

}  // namespace

bool MatchesMask(std::string_view Name, std::string_view Mask) {
    if (Mask.empty()) return false;
    if (Mask.back() == '.') {
        if (!HasNoExtension(Name)) return false;
        return WholeMatch(Name, Mask.substr(0, Mask.size() - 1)) || WholeMatch(Name, Mask);
    }
    if (WholeMatch(Name, Mask)) return true;
    if (Mask.size() >= 2 && Mask.ends_with(".*") && Name.find('.') == std::string_view::npos)
        return WholeMatch(Name, Mask.substr(0, Mask.size() - 2));
    return false;
}

TMaskMatcher::TMaskMatcher(std::string_view M) : Mask(M) {
    if (M.empty())
        Kind = TKind::Nothing;
    else if (M == "*" || M == "*.*")
        Kind = TKind::Everything;
    else if (M == "*.")
        Kind = TKind::NoExtension;
    else if (M.size() >= 2 && M[0] == '*' && M.find_first_of("*?", 1) == std::string_view::npos && M.back() != '.' &&
             !M.ends_with(".*")) {
        // "*" and a literal tail of plain ASCII: a suffix test. (A tail with other bytes goes to the
        // general matcher, which knows where characters begin.)
        Kind = TKind::Suffix;
        Mask.erase(0, 1);
        for (char& C : Mask) {
            if (static_cast<unsigned char>(C) >= 0x80) {
                Kind = TKind::General;
                Mask = M;
                break;
            }
            C = static_cast<char>(Fold(static_cast<unsigned char>(C)));
        }
    } else {
        Kind = TKind::General;
    }
}

bool TMaskMatcher::Matches(std::string_view Name) const {
    switch (Kind) {
        case TKind::Nothing: return false;
        case TKind::Everything: return true;
        case TKind::NoExtension: return HasNoExtension(Name);
        case TKind::Suffix: {
            if (Name.size() < Mask.size()) return false;
            const char* Tail = Name.data() + (Name.size() - Mask.size());
            for (size_t I = 0; I < Mask.size(); ++I)
                if (static_cast<char>(Fold(static_cast<unsigned char>(Tail[I]))) != Mask[I]) return false;
            return true;
        }
        case TKind::General: return MatchesMask(Name, Mask);
    }
    return false;
}

}  // namespace SysUtils
