#pragma once
// A deliberately plain model of the name-matching rules, for checking the real matcher against:
// names are split into characters first, and the match is the textbook recursion, memoised.

#include <string>
#include <string_view>
#include <vector>

namespace WildcardModel {

// One character: a lead byte and the continuation bytes after it (a UTF-8 sequence).
inline std::vector<std::string> Characters(std::string_view S) {
    std::vector<std::string> Out;
    for (size_t I = 0; I < S.size();) {
        size_t N = 1;
        if (static_cast<unsigned char>(S[I]) >= 0xC0)
            while (I + N < S.size() && (static_cast<unsigned char>(S[I + N]) & 0xC0) == 0x80) ++N;
        Out.emplace_back(S.substr(I, N));
        I += N;
    }
    return Out;
}

inline std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
    return S;
}

// '*' any run of characters, '?' one character, everything else literal, ASCII case folded.
inline bool Whole(std::string_view Name, std::string_view Mask) {
    const std::vector<std::string> N = Characters(Name);
    const std::vector<std::string> M = Characters(Mask);  // '*' and '?' are one byte each
    // Memo[i][j]: 0 unknown, 1 no, 2 yes.
    std::vector<std::vector<char>> Memo(N.size() + 1, std::vector<char>(M.size() + 1, 0));
    auto Match = [&](auto&& Self, size_t I, size_t J) -> bool {
        char& Seen = Memo[I][J];
        if (Seen) return Seen == 2;
        bool R;
        if (J == M.size()) R = I == N.size();
        else if (M[J] == "*") R = Self(Self, I, J + 1) || (I < N.size() && Self(Self, I + 1, J));
        else if (I == N.size()) R = false;
        else if (M[J] == "?") R = Self(Self, I + 1, J + 1);
        else {
            // A literal character matches the same character, whole.
            R = Lower(N[I]) == Lower(M[J]) && Self(Self, I + 1, J + 1);
        }
        Seen = R ? 2 : 1;
        return R;
    };
    return Match(Match, 0, 0);
}

inline bool NoExtension(std::string_view Name) {
    return Name == "." || Name == ".." || Name.find('.') == std::string_view::npos;
}

// The whole rule set: an empty mask matches nothing; a mask ending in "." only names without an
// extension ("." and ".." count as such) and such a name matches the mask without that dot, or
// the mask as written; a mask ending in ".*" also matches a name without an extension against
// the mask without ".*".
inline bool Matches(std::string_view Name, std::string_view Mask) {
    if (Mask.empty()) return false;
    if (Mask.back() == '.')
        return NoExtension(Name) && (Whole(Name, Mask.substr(0, Mask.size() - 1)) || Whole(Name, Mask));
    if (Whole(Name, Mask)) return true;
    return Mask.size() >= 2 && Mask.substr(Mask.size() - 2) == ".*" && Name.find('.') == std::string_view::npos &&
           Whole(Name, Mask.substr(0, Mask.size() - 2));
}

}  // namespace WildcardModel
