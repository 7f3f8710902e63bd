#include "platform/rtl/find/GatheredRecords.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace SysUtils {

bool TGatheredRecords::Add(const TListing& Listing, size_t End) {
    for (size_t P = 0; P < End; P += Listing.At(P)->d_reclen) {
        const dirent64* D = Listing.At(P);
        if (!Filter.Passes(D)) continue;
        const char* Record = reinterpret_cast<const char*>(D);
        Records.insert(Records.end(), Record, Record + D->d_reclen);
    }
    return Records.size() <= ListingKeepLimit;
}

TEntryFilter TGatheredRecords::MoveInto(TListing& Listing) {
    auto Copy = std::make_unique_for_overwrite<char[]>(Records.size());
    std::copy(Records.begin(), Records.end(), Copy.get());
    Listing.Adopt(std::move(Copy), Records.size());
    return std::move(Filter);
}

}  // namespace SysUtils
