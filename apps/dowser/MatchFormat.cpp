#include "apps/dowser/MatchFormat.h"

#include <charconv>
#include <cstdio>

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

// The packed date and time as "YYYY-MM-DD" Separator "HH:MM:SS".
void AppendDosTime(std::string& Out, int32_t Time, char Separator) {
    uint32_t T = static_cast<uint32_t>(Time);
    unsigned Date = T >> 16, Clock = T & 0xFFFF;
    char B[32];
    int N = std::snprintf(B, sizeof B, "%04u-%02u-%02u%c%02u:%02u:%02u", 1980 + (Date >> 9), (Date >> 5) & 15,
                          Date & 31, Separator, Clock >> 11, (Clock >> 5) & 63, (Clock & 31) * 2);
    Out.append(B, static_cast<size_t>(N));
}

}  // namespace

std::string AttrLetters(int32_t Attr) {
    using namespace SysUtils;
    const std::pair<int32_t, char> Bits[] = {{faReadOnly, 'r'},  {faHidden, 'h'},  {faSysFile, 's'}, {faVolumeID, 'v'},
                                             {faDirectory, 'd'}, {faArchive, 'a'}, {faSymLink, 'l'}};
    std::string S;
    for (auto [Bit, Letter] : Bits) S.push_back((Attr & Bit) ? Letter : '-');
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
            char B[16];
            int N = std::snprintf(B, sizeof B, " %10u ", static_cast<uint32_t>(Size));
            Out.append(B, static_cast<size_t>(N));
            Out += AttrLetters(Attr);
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
