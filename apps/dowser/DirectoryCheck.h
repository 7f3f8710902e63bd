#pragma once
// What the finder learns of a DIR before it searches it. The component yields nothing for a
// directory it cannot open, and a missing one is no failure to the enumeration, so the finder
// looks first and tells the user why.

#include <string>

namespace Finder {

struct TDirectoryCheck {
    int OpenError = 0;    // errno of opening DIR as a directory; 0 when it opened
    int SearchError = 0;  // errno of looking at an entry in it (listable, not searchable); 0 when fine
};

TDirectoryCheck CheckDirectory(const std::string& Dir);

}  // namespace Finder
