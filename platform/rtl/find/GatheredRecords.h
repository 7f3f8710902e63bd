#pragma once
// The records a listing too big to keep gathers, as it forgets them, for one request that comes
// next: those that pass its filter (the walk's request for the directory's subdirectories, known
// from its earlier ones). That request is then served from them rather than by reading the whole
// directory again. Internal to the enumeration.

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/rtl/find/Entries.h"
#include "platform/rtl/find/Listing.h"

namespace SysUtils {

class TGatheredRecords {
public:
    explicit TGatheredRecords(TEntryFilter Filter) : Filter(std::move(Filter)) {}

    // Appends the records of Listing before End that pass the filter; false once they outgrow the
    // listing's keep limit, when they are worth nothing (the request reads the directory again).
    bool Add(const TListing& Listing, size_t End);
    // Makes the records gathered the whole of Listing, and gives the filter they serve.
    TEntryFilter MoveInto(TListing& Listing);

private:
    TEntryFilter Filter;        // what the request they are gathered for looks at
    std::vector<char> Records;  // those of the records forgotten so far that pass it, in listing order
};

}  // namespace SysUtils
