#pragma once
// The finder proper: runs the search component's passes for the command line and prints what
// its events report.

#include "apps/dowser/FinderOptions.h"

namespace Finder {

// Searches as Options say and returns the exit status: 0 when something was listed, 1 when
// nothing was, 2 when DIR or a directory below it could not be read (each one is named on
// stderr as the search meets it). --max-results and a closed pipe end the process from inside
// the search.
int RunFinder(const TOptions& Options);

}  // namespace Finder
