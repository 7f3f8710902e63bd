// Checks the name matcher against the plain model on arbitrary names and masks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/rtl/Wildcard.h"
#include "tests/fuzz/WildcardModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // Input: the mask, a NUL byte, then the name (names never hold NUL or '/').
    std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    size_t Split = Input.find('\0');
    if (Split == std::string_view::npos) return 0;
    std::string_view Mask = Input.substr(0, Split), Name = Input.substr(Split + 1);
    if (Name.find('\0') != std::string_view::npos || Name.find('/') != std::string_view::npos) return 0;
    if (Mask.size() > 64 || Name.size() > 256) return 0;
    bool Real = SysUtils::MatchesMask(Name, Mask);
    bool Model = WildcardModel::Matches(Name, Mask);
    if (Real != Model) {
        std::fprintf(stderr, "mask \"%.*s\" name \"%.*s\": matcher says %d, model says %d\n",
                     static_cast<int>(Mask.size()), Mask.data(), static_cast<int>(Name.size()), Name.data(), Real, Model);
        std::abort();
    }
    return 0;
}
