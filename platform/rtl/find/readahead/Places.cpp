#include "platform/rtl/find/readahead/Places.h"

#include <algorithm>

namespace SysUtils {

std::string ChildPlace(const std::string& Parent, size_t Index) {
    const size_t I = std::min<size_t>(Index, 0xFFFFFF);
    std::string P;
    P.reserve(Parent.size() + 3);
    P = Parent;
    P += static_cast<char>((I >> 16) & 0xFF);
    P += static_cast<char>((I >> 8) & 0xFF);
    P += static_cast<char>(I & 0xFF);
    return P;
}

std::string PastPrefix(std::string Prefix) {
    while (!Prefix.empty() && static_cast<unsigned char>(Prefix.back()) == 0xFF) Prefix.pop_back();
    if (!Prefix.empty()) Prefix.back() = static_cast<char>(static_cast<unsigned char>(Prefix.back()) + 1);
    return Prefix;
}

}  // namespace SysUtils
