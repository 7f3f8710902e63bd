#pragma once
// A search's walk through FindFirst/FindNext, as the component makes it, printed: what tests of
// the enumeration compare between one run and another.

#include <string>

#include "platform/rtl/Find.h"

namespace TestSupport {

// Each subdirectory of Dir (ending in '/') without an extension, then its entries but
// subdirectories (Attr), then what lies below it: full paths, one a line, directories ending in '/'.
inline void WalkPrinted(const std::string& Dir, std::string& Out, int32_t Attr = SysUtils::faAnyFile & ~SysUtils::faDirectory) {
    using namespace SysUtils;
    TSearchRec F;
    for (int R = FindFirst(Dir + "*.", faDirectory, F); R == 0; R = FindNext(F)) {
        if (F.Name == "." || F.Name == "..") continue;
        const std::string Sub = Dir + F.Name + "/";
        Out += Sub + "\n";
        TSearchRec M;
        for (int Q = FindFirst(Sub + "*", Attr, M); Q == 0; Q = FindNext(M)) Out += Sub + M.Name + "\n";
        FindClose(M);
        WalkPrinted(Sub, Out, Attr);
    }
    FindClose(F);
}

}  // namespace TestSupport
