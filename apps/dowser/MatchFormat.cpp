#include "apps/dowser/MatchFormat.h"

#include <charconv>

#include "apps/dowser/JsonString.h"
#include "platform/rtl/Find.h"

namespace Finder {

namespace {

template <class T>
void AppendNumber(std::string& Out, T Value) {
    char B[24];
    auto R = std::to_chars(B, B + sizeof B, Value);
    Out.append(B, R.ptr);
}

// Two digits of V (0..99) at P. The formats are spelt out by hand: printf costs more than the
// rest of a match's handling.
void Put2(char* P, unsigned V) {
    P[0] = static_cast<char>('0' + V / 10 % 10);
    P[1] = static_cast<char>('0' + V % 10);
}

// The packed date and time as "YYYY-MM-DD" Separator "HH:MM:SS".
void AppendDosTime(std::string& Out, int32_t Time, char Separator) {
    uint32_t T = static_cast<uint32_t>(Time);
    unsigned Date = T >> 16, Clock = T & 0xFFFF;
    unsigned Year = 1980 + (Date >> 9);
    char B[19] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', Separator, '0', '0', ':', '0', '0', ':', '0', '0'};
    Put2(B, Year / 100);
    Put2(B + 2, Year % 100);
    Put2(B + 5, (Date >> 5) & 15);
    Put2(B + 8, Date & 31);
    Put2(B + 11, Clock >> 11);
    Put2(B + 14, (Clock >> 5) & 63);
    Put2(B + 17, (Clock & 31) * 2);
    Out.append(B, sizeof B);
}

// V right-aligned in Width columns.
void AppendPadded(std::string& Out, uint32_t V, size_t Width) {
    char B[16];
    auto R = std::to_chars(B, B + sizeof B, V);
    size_t N = static_cast<size_t>(R.ptr - B);
    if (N < Width) Out.append(Width - N, ' ');
    Out.append(B, N);
}

}  // namespace

namespace {

constexpr std::pair<int32_t, char> AttrBits[] = {
    {SysUtils::faReadOnly, 'r'},  {SysUtils::faHidden, 'h'},  {SysUtils::faSysFile, 's'}, {SysUtils::faVolumeID, 'v'},
    {SysUtils::faDirectory, 'd'}, {SysUtils::faArchive, 'a'}, {SysUtils::faSymLink, 'l'}};

void AppendAttrLetters(std::string& Out, int32_t Attr) {
    for (auto [Bit, Letter] : AttrBits) Out.push_back((Attr & Bit) ? Letter : '-');
}

}  // namespace

std::string AttrLetters(int32_t Attr) {
    std::string S;
    AppendAttrLetters(S, Attr);
    return S;
}

void AppendMatch(std::string& Out, TFormat Format, int32_t Time, int32_t Size, int32_t Attr, std::string_view Path) {
    switch (Format) {
        case TFormat::Lines:
            Out.append(Path);
            Out.push_back('\n');
            break;
        case TFormat::Print0:
            Out.append(Path);
            Out.push_back('\0');
            break;
        case TFormat::Long: {
            AppendDosTime(Out, Time, ' ');
            Out.push_back(' ');
            AppendPadded(Out, static_cast<uint32_t>(Size), 10);
            Out.push_back(' ');
            AppendAttrLetters(Out, Attr);
            Out.push_back(' ');
            Out.append(Path);
            Out.push_back('\n');
            break;
        }
        case TFormat::Json:
            Out += "{\"path\":";
            AppendJsonString(Out, Path);
            Out += ",\"size\":";
            AppendNumber(Out, static_cast<uint32_t>(Size));
            Out += ",\"mtime\":\"";
            AppendDosTime(Out, Time, 'T');
            Out += "\",\"dos_time\":";
            AppendNumber(Out, static_cast<uint32_t>(Time));
            Out += ",\"attr\":";
            AppendNumber(Out, Attr);
            Out += (Attr & SysUtils::faDirectory) ? ",\"is_dir\":true}\n" : ",\"is_dir\":false}\n";
            break;
    }
}

}  // namespace Finder
