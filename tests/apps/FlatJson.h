/*
 * Reads one flat JSON object into a map from key to typed value, moving a single index through the
 * text from the opening brace to the closing one. The lambdas for punctuation and strings share
 * that index and leave it on the next unread character. A mismatch becomes a gtest failure on the
 * running test, so callers need no error result to check.
 */
#pragma once
// The finder's --json lines read back: one flat object a line, for the tests to check field by
// field.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <variant>

namespace FinderProcess {

// A JSON value as the finder writes them: strings, integers, booleans, null (monostate).
using TJsonValue = std::variant<std::monostate, std::string, long long, bool>;

// Parses one flat JSON object; strings are decoded to bytes, \udcXX back to the byte XX.
inline std::map<std::string, TJsonValue> ParseObject(const std::string& S) {
    std::map<std::string, TJsonValue> Result;
    size_t i = 0;
    // The position is reported before the index jumps to the end of the text. The loops bounded by
    // S.size() stop there, and the Expect calls that follow fail too, so one bad character can
    // report several failures.
    auto Fail = [&](const char* Why) {
        ADD_FAILURE() << Why << " at " << i << " in " << S;
        i = S.size();
    };
    auto Expect = [&](char C) {
        if (i < S.size() && S[i] == C) ++i;
        else Fail("unexpected character");
    };
    auto Utf8 = [](std::string& Out, unsigned Cp) {
        if (Cp < 0x80) {
            Out.push_back(static_cast<char>(Cp));
        } else if (Cp < 0x800) {
            // Two bytes carry 5 and 6 bits: for E9, 0xE9 >> 6 is 3 and gives C3, and 0xE9 & 63 is
            // 0x29 and gives A9.
            Out.push_back(static_cast<char>(0xC0 | (Cp >> 6)));
            Out.push_back(static_cast<char>(0x80 | (Cp & 63)));
        } else {
            Out.push_back(static_cast<char>(0xE0 | (Cp >> 12)));
            Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 63)));
            Out.push_back(static_cast<char>(0x80 | (Cp & 63)));
        }
    };
    auto String = [&]() {
        std::string Out;
        Expect('"');
        while (i < S.size() && S[i] != '"') {
            // Compared as unsigned, since where char is signed the bytes of UTF-8 text would be
            // negative and count as control characters.
            unsigned char C = static_cast<unsigned char>(S[i]);
            if (C < 0x20) {
                Fail("raw control character in a string");
                break;
            }
            if (C != '\\') {
                Out.push_back(S[i++]);
                continue;
            }
            char E = S[i + 1];
            i += 2;
            switch (E) {
                case '"': Out += '"'; break;
                case '\\': Out += '\\'; break;
                case '/': Out += '/'; break;
                case 'n': Out += '\n'; break;
                case 't': Out += '\t'; break;
                case 'r': Out += '\r'; break;
                case 'b': Out += '\b'; break;
                case 'f': Out += '\f'; break;
                case 'u': {
                    unsigned Cp = static_cast<unsigned>(std::stoul(S.substr(i, 4), nullptr, 16));
                    i += 4;
                    if (Cp >= 0xDC80 && Cp <= 0xDCFF) Out.push_back(static_cast<char>(Cp - 0xDC00));
                    else Utf8(Out, Cp);
                    break;
                }
                default: Fail("bad escape");
            }
        }
        Expect('"');
        return Out;
    };
    Expect('{');
    while (i < S.size() && S[i] != '}') {
        std::string Key = String();
        Expect(':');
        if (S[i] == '"') {
            Result[Key] = String();
        } else if (S.compare(i, 4, "true") == 0) {
            Result[Key] = true;
            i += 4;
        } else if (S.compare(i, 5, "false") == 0) {
            Result[Key] = false;
            i += 5;
        } else if (S.compare(i, 4, "null") == 0) {
            Result[Key] = std::monostate{};
            i += 4;
        } else {
            // Integers only: 1.5 stores 1, then fails at the point, where the next key's quote is
            // expected.
            size_t End = i;
            while (End < S.size() && (std::isdigit(static_cast<unsigned char>(S[End])) || S[End] == '-')) ++End;
            if (End == i) Fail("bad value");
            else Result[Key] = std::stoll(S.substr(i, End - i));
            i = End;
        }
        if (i < S.size() && S[i] == ',') ++i;
    }
    Expect('}');
    if (i != S.size()) Fail("text after the object");
    return Result;
}

}  // namespace FinderProcess
