#pragma once
// --trace: one pass of the search component exactly as asked, its events printed raw as they
// arrive (tab-separated), nothing added or filtered.

#include <string>

namespace Finder {

// Runs one pass on Dir with Mask (SubDirs: the component's subdirectory mode) and returns the
// exit status: 0, 1 when the output could not be written or the search failed, 2 when Dir
// cannot be read. An empty Dir or Mask is passed to the component as it is.
int RunTrace(const std::string& Dir, const std::string& Mask, bool SubDirs);

}  // namespace Finder
