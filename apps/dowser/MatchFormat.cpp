#include "apps/dowser/MatchFormat.h"

#include <charconv>
#include <ctime>

#include "apps/AttributeLetters.h"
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

// Text right-aligned in Width columns.
void AppendPadded(std::string& Out, std::string_view Text, size_t Width) {
    if (Text.size() < Width) Out.append(Width - Text.size(), ' ');
    Out.append(Text);
}

template <class T>
void AppendPaddedNumber(std::string& Out, T V, size_t Width) {
    char B[24];
    auto R = std::to_chars(B, B + sizeof B, V);
    AppendPadded(Out, std::string_view(B, static_cast<size_t>(R.ptr - B)), Width);
}

// A file's modification time in local time at full precision, with the offset from UTC that
// held at that moment: "YYYY-MM-DD" Separator "HH:MM:SS.nnnnnnnnn" and then " +HHMM" for -l,
// "+HH:MM" (ISO 8601) with OffsetColon. False, and nothing appended, for a time too far off
// for a calendar year to hold.
bool AppendFileTime(std::string& Out, const TFileFacts& F, char Separator, bool OffsetColon) {
    const time_t Sec = static_cast<time_t>(F.MTimeSec);
    struct tm T{};
    if (!localtime_r(&Sec, &T)) return false;
    const long long Year = 1900LL + T.tm_year;
    if (Year >= 0 && Year < 1000) Out.append(Year < 10 ? 3 : Year < 100 ? 2 : 1, '0');
    AppendNumber(Out, Year);
    char B[] = {'-', '0', '0', '-', '0', '0', Separator, '0', '0', ':', '0', '0', ':', '0', '0', '.'};
    Put2(B + 1, static_cast<unsigned>(T.tm_mon + 1));
    Put2(B + 4, static_cast<unsigned>(T.tm_mday));
    Put2(B + 7, static_cast<unsigned>(T.tm_hour));
    Put2(B + 10, static_cast<unsigned>(T.tm_min));
    Put2(B + 13, static_cast<unsigned>(T.tm_sec));
    Out.append(B, sizeof B);
    char Nano[9];
    for (int i = 8, N = F.MTimeNsec; i >= 0; --i, N /= 10) Nano[i] = static_cast<char>('0' + N % 10);
    Out.append(Nano, sizeof Nano);
    if (!OffsetColon) Out.push_back(' ');
    const long Offset = T.tm_gmtoff;
    const unsigned long Minutes = static_cast<unsigned long>(Offset < 0 ? -Offset : Offset) / 60;
    char Z[6] = {Offset < 0 ? '-' : '+', '0', '0', ':', '0', '0'};
    Put2(Z + 1, static_cast<unsigned>(Minutes / 60 % 100));
    Put2(Z + 4, static_cast<unsigned>(Minutes % 60));
    if (OffsetColon) {
        Out.append(Z, 6);
    } else {
        Out.append(Z, 3);
        Out.append(Z + 4, 2);
    }
    return true;
}

// The width of -l's time column: "YYYY-MM-DD HH:MM:SS.nnnnnnnnn +HHMM".
constexpr size_t LongTimeWidth = 35;
constexpr size_t LongSizeWidth = 12;

}  // namespace


void AppendMatch(std::string& Out, TFormat Format, int32_t Time, int32_t Attr, const TFileFacts& Facts,
                 std::string_view Path) {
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
            // What could not be read from the file is shown as '-', never as a made-up value.
            if (!Facts.Known || !AppendFileTime(Out, Facts, ' ', false)) {
                Out.push_back('-');
                Out.append(LongTimeWidth - 1, ' ');
            }
            Out.push_back(' ');
            if (Facts.Known) AppendPaddedNumber(Out, Facts.Size, LongSizeWidth);
            else AppendPadded(Out, "-", LongSizeWidth);
            Out.push_back(' ');
            Apps::AppendAttributeLetters(Out, Attr);
            Out.push_back(' ');
            Out.append(Path);
            Out.push_back('\n');
            break;
        }
        case TFormat::Json:
            Out += "{\"path\":";
            AppendJsonString(Out, Path);
            if (Facts.Known) {
                Out += ",\"size\":";
                AppendNumber(Out, Facts.Size);
                Out += ",\"mtime\":\"";
                if (AppendFileTime(Out, Facts, 'T', true)) {
                    Out += '"';
                } else {
                    Out.resize(Out.size() - 1);
                    Out += "null";
                }
                Out += ",\"mtime_sec\":";
                AppendNumber(Out, Facts.MTimeSec);
                Out += ",\"mtime_nsec\":";
                AppendNumber(Out, Facts.MTimeNsec);
            } else {
                Out += ",\"size\":null,\"mtime\":null,\"mtime_sec\":null,\"mtime_nsec\":null";
            }
            Out += ",\"dos_time\":";
            AppendNumber(Out, static_cast<uint32_t>(Time));
            Out += ",\"attr\":";
            AppendNumber(Out, Attr);
            Out += (Attr & SysUtils::faDirectory) ? ",\"is_dir\":true}\n" : ",\"is_dir\":false}\n";
            break;
        case TFormat::Count:  // a match of these is counted, not printed
        case TFormat::Quiet:
            break;
    }
}

}  // namespace Finder
