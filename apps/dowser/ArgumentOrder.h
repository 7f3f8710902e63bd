#pragma once
// DIR comes before MASK. A user who types the mask alone, as other finders take it, gets the
// search they meant; one who gave the two the other way round is told the order.

#include <string>

#include "apps/dowser/FinderOptions.h"

namespace Finder {

// A lone argument that holds a wildcard character and names no directory is the mask, searched
// for in ".": `dowser '*.txt'` is `dowser . '*.txt'`. Anything else is left as it was.
void TakeLoneMask(TOptions& Options);

// What to add to "cannot read directory" when Dir could not be opened for the reason Error: a
// line on the argument order when the arguments look swapped (Dir holds a wildcard, or the
// mask given names a directory), else nothing.
std::string ArgumentOrderHint(const TOptions& Options, const std::string& Dir, int Error);

}  // namespace Finder
