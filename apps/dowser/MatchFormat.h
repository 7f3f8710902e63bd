#pragma once
// How one match is printed in each output format.

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/dowser/FinderOptions.h"

namespace Finder {

// Appends one match, with its line (or NUL) ending, to Out. Time is the packed MS-DOS local
// time, Size the low 32 bits of the size, Attr the attribute bits, as the search reports them.
void AppendMatch(std::string& Out, TFormat Format, int32_t Time, int32_t Size, int32_t Attr, std::string_view Path);

// The attribute bits as letters: r h s v d a l, '-' for each bit that is clear.
std::string AttrLetters(int32_t Attr);

}  // namespace Finder
