#pragma once
// A big hash-indexed directory's listing read in ranges, several at once. Such a directory lists
// its entries in the order of their names' hashes, and the position a record gives for the one
// after it is that one's hash: reading from any hash on gives the entries from there on, in the
// same order as one read from the start. A listing cut at fixed hashes into ranges, each read on
// a descriptor of its own, is then the listing read in one go, put back together; on a cold disk
// the ranges' blocks are read at once instead of one after the other, each waiting on the disk.
// Internal to the enumeration.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace SysUtils {


// The hash where range K of Count begins (range 0 at the start of the listing).
uint64_t RangeStart(size_t K, size_t Count);
// The range of Count that holds the position At.
size_t RangeHolding(uint64_t At, size_t Count);

// Who reads a range: Queued -> Taken (a helper) -> Done, or Queued -> Own (the enumeration reads
// it itself); nothing else.
enum class TRangeState : uint32_t { Queued, Taken, Done, Own };

// The records of one range: those from its start up to the first whose successor lies at To or
// beyond, that one included.
struct TListingRange {
    uint64_t From = 0, To = 0;
    std::unique_ptr<char[]> Records;
    size_t Size = 0;
    uint64_t Next = 0;  // the position of the record after the last one read
    bool AtEnd = false;  // the directory ended within the range
    int Error = 0;       // the errno of a read that failed; the range is then to be read again
    std::atomic<TRangeState> State{TRangeState::Queued};
};
using TListingRangeRef = std::shared_ptr<TListingRange>;

// Reads Range from Start (its From, or where the range's first record is known to lie) on Fd,
// a descriptor of the directory whose position this moves. False with Range.Error set when a
// read failed or the records did not come in the order of their positions.
bool ReadRange(int Fd, uint64_t Start, TListingRange& Range);

}  // namespace SysUtils
