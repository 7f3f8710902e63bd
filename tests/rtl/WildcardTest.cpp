#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Wildcard.h"

namespace {

struct TCase {
    const char* Mask;
    const char* Name;
    bool Matches;
};

constexpr TCase Cases[] = {
    // '*' and '?', whole name
    {"*", "anything", true},
    {"*", ".", true},
    {"*.txt", "a.txt", true},
    {"*.txt", ".txt", true},
    {"*.txt", "a.txt.bak", false},
    {"*.txt", "atxt", false},
    {"a*", "a", true},
    {"*a", "banana", true},
    {"*an*", "banana", true},
    {"b*n*a", "banana", true},
    {"b*n*x", "banana", false},
    {"?", "a", true},
    {"?", "", false},
    {"?", "ab", false},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"??.txt", "ab.txt", true},
    {"??.txt", "abc.txt", false},
    {"?", "\xC3\xA9", true},       // one character, two bytes
    {"a?b", "a\xE2\x82\xAC" "b", true},  // a three-byte character
    {"abc", "abcd", false},
    {"abcd", "abc", false},
    // ASCII case folding only
    {"*.TXT", "Notes.txt", true},
    {"readme", "README", true},
    {"\xC3\x89", "\xC3\xA9", false},  // É and é are different bytes; only ASCII folds
    // a trailing "." means "no extension"
    {"*.", "README", true},
    {"*.", "Old.Files", false},
    {"*.", ".hidden", false},
    {"*.", ".", true},
    {"*.", "..", true},
    {"*.", "name.", false},
    {"a*.", "abc", true},
    {"a*.", "bcd", false},
    {"abc.", "abc", true},
    // a trailing ".*" also matches the name without an extension
    {"*.*", "plain", true},
    {"*.*", "a.b", true},
    {"*.*", ".", true},
    {"*.*", "..", true},
    {"*.*", ".profile", true},
    {"a.*", "a", true},
    {"a.*", "a.txt", true},
    {"a.*", "ab", false},
    {"a.*", "b.txt", false},
    // everything else is literal
    {"[ab]", "a", false},
    {"[ab]", "[ab]", true},
    {"a\\*", "a\\bc", true},
    {"", "", false},
    {"", "a", false},
};

TEST(Wildcard, MatchesTheTableOfCases) {
    for (const TCase& C : Cases) {
        EXPECT_EQ(SysUtils::MatchesMask(C.Name, C.Mask), C.Matches) << "mask \"" << C.Mask << "\" name \"" << C.Name << "\"";
        EXPECT_EQ(SysUtils::TMaskMatcher(C.Mask).Matches(C.Name), C.Matches) << "prepared mask \"" << C.Mask << "\" name \"" << C.Name << "\"";
    }
}

// Every short mask over a small alphabet against every short name: the prepared matcher's short
// cuts must agree with the general matcher everywhere.
TEST(Wildcard, APreparedMaskAgreesWithTheGeneralMatcher) {
    auto All = [](const std::vector<std::string>& Letters, size_t Longest) {
        std::vector<std::string> Out{""};
        for (size_t From = 0, Length = 1; Length <= Longest; ++Length) {
            const size_t To = Out.size();
            for (size_t I = From; I < To; ++I)
                for (const std::string& L : Letters) Out.push_back(Out[I] + L);
            From = To;
        }
        return Out;
    };
    const auto Masks = All({"*", "?", ".", "a", "B", "\xC3\xA9"}, 4);
    const auto Names = All({"a", "b", ".", "A", "\xC3\xA9", "\xC3"}, 4);
    int Disagreements = 0;
    for (const std::string& M : Masks) {
        const SysUtils::TMaskMatcher Prepared(M);
        for (const std::string& N : Names)
            if (Prepared.Matches(N) != SysUtils::MatchesMask(N, M) && ++Disagreements < 10)
                ADD_FAILURE() << "mask \"" << M << "\" name \"" << N << "\"";
    }
    EXPECT_EQ(Disagreements, 0);
}

// A mask with many stars against a long name that almost matches must not take exponential time;
// a backtracking matcher would not finish this within the test run.
TEST(Wildcard, ManyStarsDoNotBacktrackExponentially) {
    const std::string Name(4000, 'a');
    std::string Mask;
    for (int I = 0; I < 40; ++I) Mask += "*a";
    EXPECT_FALSE(SysUtils::MatchesMask(Name, Mask + "*b"));
    EXPECT_TRUE(SysUtils::MatchesMask(Name + "b", Mask + "*b"));
}

}  // namespace
