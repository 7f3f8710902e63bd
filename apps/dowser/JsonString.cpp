/*
 * Writes a byte string as a JSON literal in one pass from left to right. Each round consumes a run
 * of plain ASCII, one escaped character, one whole UTF-8 sequence or one stray byte, so the index
 * moves forward every time and the loop ends. Text is appended to Out, and what Out already holds
 * stays.
 */
#include "apps/dowser/JsonString.h"

namespace Finder {

namespace {

const char Hex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at the start of S, or 0 when there is none: no
// overlong forms, no surrogates, nothing above U+10FFFF.
size_t Utf8SequenceLength(std::string_view S) {
    // S must not be empty. Bytes are compared as unsigned, since a plain char may be negative from
    // 0x80 up.
    auto B = [&](size_t i) { return static_cast<unsigned char>(S[i]); };
    // The bounds test makes a sequence cut off by the end of the text count as invalid instead of
    // reading past it.
    auto Cont = [&](size_t i) { return i < S.size() && (B(i) & 0xC0) == 0x80; };
    unsigned char C = B(0);
    if (C < 0x80) return 1;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (C >= 0xC2 && C <= 0xDF) return Cont(1) ? 2 : 0;
    if (C >= 0xE0 && C <= 0xEF) {
        if (!Cont(1) || !Cont(2)) return 0;
        if (C == 0xE0 && B(1) < 0xA0) return 0;   // overlong
        if (C == 0xED && B(1) >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (C >= 0xF0 && C <= 0xF4) {
        if (!Cont(1) || !Cont(2) || !Cont(3)) return 0;
        if (C == 0xF0 && B(1) < 0x90) return 0;   // overlong
        if (C == 0xF4 && B(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

void AppendJsonString(std::string& Out, std::string_view Text) {
    Out.push_back('"');
    size_t i = 0;
    while (i < Text.size()) {
        // Most of a path is printable ASCII: take such runs whole.
        size_t Run = i;
        while (Run < Text.size()) {
            unsigned char R = static_cast<unsigned char>(Text[Run]);
            if (R < 0x20 || R >= 0x80 || R == '"' || R == '\\') break;
            ++Run;
        }
        if (Run > i) {
            Out.append(Text.substr(i, Run - i));
            i = Run;
            continue;
        }
        unsigned char C = static_cast<unsigned char>(Text[i]);
        if (C == '"' || C == '\\') {
            Out.push_back('\\');
            Out.push_back(static_cast<char>(C));
            ++i;
        } else if (C < 0x20) {
            switch (C) {
                case '\n': Out += "\\n"; break;
                case '\t': Out += "\\t"; break;
                case '\r': Out += "\\r"; break;
                case '\b': Out += "\\b"; break;
                case '\f': Out += "\\f"; break;
                default:
                    Out += "\\u00";
                    Out.push_back(Hex[C >> 4]);
                    Out.push_back(Hex[C & 15]);
            }
            ++i;
        } else if (size_t N = Utf8SequenceLength(Text.substr(i)); N != 0) {
            Out.append(Text.substr(i, N));
            i += N;
        } else {
            Out += "\\udc";
            Out.push_back(Hex[C >> 4]);
            Out.push_back(Hex[C & 15]);
            ++i;
        }
    }
    Out.push_back('"');
}

}  // namespace Finder
