#pragma once
// How one match is printed in each output format.

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/dowser/FileFacts.h"
#include "apps/dowser/FinderOptions.h"

namespace Finder {

// Appends one match, with its line (or NUL) ending, to Out. Time (the packed MS-DOS local time)
// and Attr (the attribute bits) are as the search reports them; Facts, the file's own size and
// time, is read only by -l and --json.
void AppendMatch(std::string& Out, TFormat Format, int32_t Time, int32_t Attr, const TFileFacts& Facts,
                 std::string_view Path);


}  // namespace Finder
