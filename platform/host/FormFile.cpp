#include "platform/host/FormFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/host/FileReplace.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/MetaClass.h"

namespace Host {

namespace {

class TParser {
public:
    TParser(std::string_view Text, const std::string& FileName) : FText(Text), FFile(FileName) {}

    TFormObject Parse() {
        NextLine();
        if (FAtEnd) Fail("the form is empty");
        TFormObject Root = ParseObject();
        NextLine();
        if (!FAtEnd) Fail("text after the end of the form");
        return Root;
    }

private:
    [[noreturn]] void Fail(const std::string& Message) const {
        // An empty file has no line of its own; its first is where the form should have begun.
        throw EFormError(FFile + ":" + std::to_string(std::max(FLineNo, 1)) + ": " + Message);
    }

    // Moves to the next line that holds something, skipping blanks and comments.
    void NextLine() {
        while (FPos <= FText.size()) {
            if (FPos == FText.size()) break;
            size_t End = FText.find('\n', FPos);
            if (End == std::string_view::npos) End = FText.size();
            std::string_view Line = FText.substr(FPos, End - FPos);
            FPos = End + 1;
            ++FLineNo;
            if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
            Line = Trim(Line);
            if (Line.empty() || Line.starts_with("//")) continue;
            FLine = Line;
            return;
        }
        FAtEnd = true;
        FLine = {};
    }

    static std::string_view Trim(std::string_view S) {
        while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
        while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
        return S;
    }

    static bool IdentChar(char C, bool First) {
        return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || (!First && C >= '0' && C <= '9');
    }

    static std::string_view TakeIdent(std::string_view& S) {
        size_t N = 0;
        while (N < S.size() && IdentChar(S[N], N == 0)) ++N;
        std::string_view Ident = S.substr(0, N);
        S.remove_prefix(N);
        return Ident;
    }

    TFormObject ParseObject() {
        if (++FDepth > MaxFormDepth)
            throw EFormTooDeep(FFile + ":" + std::to_string(FLineNo) + ": nested too deep (more than " +
                               std::to_string(MaxFormDepth) + " levels of objects)");
        TFormObject Object;
        Object.Line = FLineNo;
        std::string_view S = FLine;
        if (TakeIdent(S) != "object") Fail("expected 'object Name: TClass'");
        S = Trim(S);
        std::string_view Name = TakeIdent(S);
        S = Trim(S);
        if (Name.empty() || S.empty() || S.front() != ':') Fail("expected 'object Name: TClass'");
        S = Trim(S.substr(1));
        std::string_view Class = TakeIdent(S);
        if (Class.empty() || !Trim(S).empty()) Fail("expected 'object Name: TClass'");
        Object.Name = Name;
        Object.ClassName = Class;
        for (;;) {
            NextLine();
            if (FAtEnd) Fail("'end' missing for object " + Object.Name + " (opened on line " +
                             std::to_string(Object.Line) + ")");
            std::string_view L = FLine;
            std::string_view Word = TakeIdent(L);
            if (Word == "end" && Trim(L).empty()) {
                --FDepth;
                return Object;
            }
            if (Word == "object") {
                Object.Children.push_back(ParseObject());
                continue;
            }
            Object.Properties.push_back(ParseProperty());
        }
    }

    TFormProperty ParseProperty() {
        TFormProperty P;
        P.Line = FLineNo;
        std::string_view S = FLine;
        std::string_view Name = TakeIdent(S);
        S = Trim(S);
        if (Name.empty() || S.empty() || S.front() != '=') Fail("expected 'Property = Value'");
        S = Trim(S.substr(1));
        P.Name = Name;
        P.Value = ParseValue(S);
        return P;
    }

    TFormValue ParseValue(std::string_view S) {
        if (S.empty()) Fail("value missing for " + std::string(FLine.substr(0, FLine.find('='))));
        if (S.front() == '\'' || S.front() == '#') return ParseString(S);
        if (S.front() == '-' || (S.front() >= '0' && S.front() <= '9')) {
            int32_t N = 0;
            auto [Ptr, Error] = std::from_chars(S.data(), S.data() + S.size(), N);
            if (Error != std::errc() || Ptr != S.data() + S.size()) Fail("bad integer '" + std::string(S) + "'");
            return N;
        }
        std::string_view Rest = S;
        std::string_view Ident = TakeIdent(Rest);
        if (Ident.empty() || !Rest.empty()) Fail("bad value '" + std::string(S) + "'");
        if (System::SameText(Ident, "True")) return true;
        if (System::SameText(Ident, "False")) return false;
        return TFormIdent{std::string(Ident)};
    }

    std::string ParseString(std::string_view S) {
        std::string Value;
        size_t I = 0;
        while (I < S.size()) {
            if (S[I] == '\'') {
                ++I;
                for (;;) {
                    if (I >= S.size()) Fail("unterminated string");
                    if (S[I] == '\'') {
                        if (I + 1 < S.size() && S[I + 1] == '\'') {
                            Value += '\'';
                            I += 2;
                            continue;
                        }
                        ++I;
                        break;
                    }
                    Value += S[I++];
                }
            } else if (S[I] == '#') {
                ++I;
                size_t Start = I;
                while (I < S.size() && S[I] >= '0' && S[I] <= '9') ++I;
                unsigned Code = 0;
                auto [Ptr, Error] = std::from_chars(S.data() + Start, S.data() + I, Code);
                if (I == Start || Error != std::errc() || Code > 255) Fail("bad character code in string");
                Value += static_cast<char>(Code);
            } else {
                Fail("bad text after a string: '" + std::string(S.substr(I)) + "'");
            }
        }
        return Value;
    }

    std::string_view FText;
    std::string FFile;
    size_t FPos = 0;
    int FLineNo = 0;
    int FDepth = 0;  // objects open at the current line
    std::string_view FLine;
    bool FAtEnd = false;
};

void Format(const TFormObject& Object, int Depth, const char* Eol, std::string& Out) {
    const std::string Indent(static_cast<size_t>(Depth) * 2, ' ');
    Out += Indent + "object " + Object.Name + ": " + Object.ClassName + Eol;
    for (const TFormProperty& P : Object.Properties) {
        Out += Indent + "  " + P.Name + " = ";
        if (const auto* S = std::get_if<std::string>(&P.Value)) Out += QuoteFormString(*S);
        else if (const auto* N = std::get_if<int32_t>(&P.Value)) Out += std::to_string(*N);
        else if (const auto* B = std::get_if<bool>(&P.Value)) Out += *B ? "True" : "False";
        else Out += std::get<TFormIdent>(P.Value).Name;
        Out += Eol;
    }
    for (const TFormObject& Child : Object.Children) Format(Child, Depth + 1, Eol, Out);
    Out += Indent + "end" + Eol;
}

}  // namespace

TFormObject ParseForm(std::string_view Text, const std::string& FileName) { return TParser(Text, FileName).Parse(); }

std::string FormatForm(const TFormObject& Root, TLineEnds LineEnds) {
    std::string Out;
    Format(Root, 0, LineEnds == TLineEnds::CrLf ? "\r\n" : "\n", Out);
    return Out;
}

TLineEnds LineEndsOf(std::string_view Text) {
    const size_t Eol = Text.find('\n');
    return Eol != std::string_view::npos && Eol > 0 && Text[Eol - 1] == '\r' ? TLineEnds::CrLf : TLineEnds::Lf;
}

std::string QuoteFormString(std::string_view Value) {
    if (Value.empty()) return "''";
    std::string Out;
    bool Open = false;
    for (char C : Value) {
        const unsigned char U = static_cast<unsigned char>(C);
        if (U < 0x20 || U == 0x7F) {
            if (Open) Out += '\'';
            Open = false;
            Out += '#' + std::to_string(U);
            continue;
        }
        if (!Open) Out += '\'';
        Open = true;
        Out += C;
        if (C == '\'') Out += '\'';
    }
    if (Open) Out += '\'';
    return Out;
}

int FirstCommentLine(std::string_view Text) {
    // A string value never spans lines, so a line that begins with "//" is always a comment.
    int Line = 0;
    for (size_t Pos = 0; Pos < Text.size();) {
        size_t End = Text.find('\n', Pos);
        if (End == std::string_view::npos) End = Text.size();
        ++Line;
        std::string_view L = Text.substr(Pos, End - Pos);
        while (!L.empty() && (L.front() == ' ' || L.front() == '\t')) L.remove_prefix(1);
        if (L.starts_with("//")) return Line;
        Pos = End + 1;
    }
    return 0;
}

TFormObject ReadFormFile(const std::string& Path) {
    const TFileState File = ReadFileState(Path);
    if (!File.Exists) throw EFormError("Cannot open the form file " + Path + ": " + std::strerror(ENOENT));
    return ParseForm(File.Content, Path);
}

}  // namespace Host
