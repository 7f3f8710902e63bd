#pragma once
// The attribute bits as the programs show them: one column a bit, in a fixed order, its letter
// where set and '-' where clear (`dowser -l` prints it; the designer's Run window shows it), so
// that one word reads the same wherever a user meets it.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/rtl/Find.h"

namespace Apps {

inline constexpr std::pair<int32_t, char> AttributeColumns[] = {
    {SysUtils::faReadOnly, 'r'},  {SysUtils::faHidden, 'h'},  {SysUtils::faSysFile, 's'}, {SysUtils::faVolumeID, 'v'},
    {SysUtils::faDirectory, 'd'}, {SysUtils::faArchive, 'a'}, {SysUtils::faSymLink, 'l'}};

inline void AppendAttributeLetters(std::string& Out, int32_t Attr) {
    for (auto [Bit, Letter] : AttributeColumns) Out.push_back((Attr & Bit) ? Letter : '-');
}

inline std::string AttributeLetters(int32_t Attr) {
    std::string Out;
    AppendAttributeLetters(Out, Attr);
    return Out;
}

}  // namespace Apps
