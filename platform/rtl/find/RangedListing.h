#pragma once
// The cursor's side of a big hash-indexed directory read in ranges (see find/Ranges.h): how many
// ranges there are, which ones the helpers were handed, which are passed, and the one records are
// taken from now. Internal to the enumeration.
//
//   range:  0 .. Passed-1 | Passed .. Queued-1           | Queued .. Count-1
//           done with      | made, handed to the helpers  | not made yet
//                            (Current is one of them, or taken out of Ranges)
//
// Passed <= Queued <= Count always; both only move on.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/find/Listing.h"
#include "platform/rtl/find/Ranges.h"

namespace SysUtils {

inline constexpr size_t RangeBytes = 256 * 1024;  // about the records of one range of a big directory listed by hash
inline constexpr size_t RangesAhead = 16;         // ranges queued for the helpers at most

// How one TRangedListing::Read ended.
enum class TRangedRead {
    Records,    // records were appended
    None,       // none were: at the end, on a read error, without room, cancelled
    Abandoned,  // a range could not be read as one: the rest is to be read as any other listing
};

class TRangedListing {
public:
    // The ranges of a directory whose own size is DirSize bytes.
    explicit TRangedListing(off_t DirSize);
    ~TRangedListing();  // what no helper took yet is not read for nothing
    TRangedListing(const TRangedListing&) = delete;
    TRangedListing& operator=(const TRangedListing&) = delete;

    // Appends the next records to Listing, as TListing::Append would with MaxBytes and InPlace,
    // reading the range that holds them on Fd where no helper (on Shared) read it first; InPlace,
    // it does not wait for one. NoteCalls: the reads it makes itself are the walk's calls.
    // Abandoned leaves Fd at the position the rest is read from (or Listing ended on the error).
    TRangedRead Read(TListing& Listing, int Fd, const TSharedFd& Shared, size_t MaxBytes, bool InPlace, bool NoteCalls);

private:
    TListingRangeRef Make(size_t K) const;       // range K, not read yet
    void FinishCurrent(TListing& Listing);       // moves past the range records were taken from
    void Queue(size_t K, const TSharedFd& Shared);  // hands the helpers ranges up to RangesAhead past K
    void Disown();  // the ranges queued that no helper took yet are read by nobody

    size_t Expected;             // the directory's own size: about the bytes of the whole listing
    size_t Count;                // ranges in all
    size_t Queued = 0;           // ranges handed to the helpers so far: those below it
    size_t Passed = 0;           // ranges below it are done with
    std::vector<TListingRangeRef> Ranges;  // by index, as long as they are needed
    TListingRangeRef Current;    // the one records are taken from
    size_t Taken = 0;            // how much of Current is in the listing
    uint64_t At = 0;             // the position of the next record of the listing
};

}  // namespace SysUtils
